#!/usr/bin/env bash
# Installs what the program needs, builds it (not the tests and benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
# The tests and benchmarks are configured out: their libraries are not installed for this.
BUILD_TARGET=vespra scripts/build.sh -DVESPRA_TESTS=OFF -DVESPRA_BENCH=OFF
exec build/app/vespra "$@"
