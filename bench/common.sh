# Sourced by the bench scripts from the repository's top folder. Sets $build: the folder named by
# VESPRA_BUILD_DIR, or build-bench/, configured and built in Release first. bench_tool PATH
# answers $build/PATH, or stops the script when that tool is not built.
build=${VESPRA_BUILD_DIR:-}
if [ -z "$build" ]; then
    build=$PWD/build-bench
    BUILD_TYPE=Release BUILD_DIR=$build scripts/build.sh -DVESPRA_TESTS=OFF >/dev/null
fi
bench_tool() {
    [ -x "$build/$1" ] || { echo "missing $build/$1: build it first" >&2; exit 1; }
    echo "$build/$1"
}
