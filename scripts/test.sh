#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the engine tests, whose reader threads the walks share, under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
# As many test jobs as build jobs: the machine's cores unless CMAKE_BUILD_PARALLEL_LEVEL says fewer.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"

BUILD_DIR=build-asan BUILD_TYPE=Debug scripts/build.sh -DVESPRA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ThreadSanitizer runs alone (it cannot be combined with ASan); the engine is where the threads
# are. The death tests run too: they use the "threadsafe" style, which starts the child afresh.
BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo BUILD_TARGET=vespra_engine_tests scripts/build.sh -DVESPRA_TSAN=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tests/engine/vespra_engine_tests
