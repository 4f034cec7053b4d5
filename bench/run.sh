#!/usr/bin/env bash
# Prints every benchmark's figures: the engine and the window beside GNU find on generated trees,
# the list view's own figures, and the table of the window beside find, bfs, fd and a one-thread
# floor (warm, cold and over sshfs). Usage: bench/run.sh [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-200000}
BUILD_TYPE=Release BUILD_DIR=build-bench scripts/build.sh -DVESPRA_TESTS=OFF
export VESPRA_BUILD_DIR=$PWD/build-bench
for part in engine toolkit window compare; do
    if [ -x "bench/run_$part.sh" ]; then
        echo "== $part"
        "bench/run_$part.sh" "$files"
    fi
done
