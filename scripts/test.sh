#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
export QT_QPA_PLATFORM=offscreen
# As many test jobs as build jobs: the machine's cores unless CMAKE_BUILD_PARALLEL_LEVEL says fewer.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# On, whatever an earlier scripts/start.sh left in the build folder's cache.
scripts/build.sh -DVESPRA_TESTS=ON -DVESPRA_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"

BUILD_DIR=build-asan BUILD_TYPE=Debug scripts/build.sh -DVESPRA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ThreadSanitizer runs alone (it cannot be combined with ASan), over every suite: the engine's
# reader threads, and the threads of the toolkit (collation keys), the shell (the folder dialog's
# reads) and the window (its clip, the statuses of the fill, the busy window). The benchmarks are
# left out of this build.
# - ignore_noninstrumented_modules: Qt, GLib and the C++ runtime are not instrumented, so TSan sees
#   their memory calls (malloc, free, memcpy) but not the locks around them, and reports races
#   inside Qt's paint threads and thread pool that are not there. It ignores the memory calls made
#   from those libraries; our own code stays checked in full, also where Qt calls it back.
# - The suppressions in tests/tsan.supp name only Qt's and the system's libraries.
# - The tests that run children fork and exec at once, without starting a thread in between, so
#   die_after_fork keeps its default; the death tests use the "threadsafe" style, which starts the
#   child afresh. A child inherits these options, so a report in a child fails its test too.
# - The engine's tests run as one program, one test after another, as their thread-limit test
#   counts every task of the user it runs as, and its walks as that user must not overlap another
#   test's; the other suites run side by side.
BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo scripts/build.sh -DVESPRA_TSAN=ON -DVESPRA_BENCH=OFF
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/tests/tsan.supp
build-tsan/tests/engine/vespra_engine_tests
for suite in toolkit shell forms; do
    ctest --test-dir "build-tsan/tests/$suite" --output-on-failure -j "$jobs"
done
