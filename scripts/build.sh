#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR); extra arguments go to cmake.
# BUILD_TARGET names the one target to build (with what it needs); without it everything is built.
# The configure step is quiet unless it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
if ! log=$(cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
fi
cmake --build "$dir" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
