#!/usr/bin/env bash
# Sets up, builds the program (not the tests and benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_TARGET=vespra scripts/build.sh
exec build/app/vespra "$@"
