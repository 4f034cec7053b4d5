#!/usr/bin/env bash
# The result list with a million rows: adding, memory per row, sorting by every column,
# scrolling. Usage: bench/run_toolkit.sh [ROWS]   (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
build=${VESPRA_BUILD_DIR:-}
if [ -z "$build" ]; then
    build=$PWD/build-bench
    BUILD_TYPE=Release BUILD_DIR=$build scripts/build.sh -DVESPRA_TESTS=OFF >/dev/null
fi
bench=$(find "$build" -type f -name vespra_bench_toolkit -perm -u+x | head -n 1)
if [ -z "$bench" ]; then
    echo "vespra_bench_toolkit not built in $build" >&2
    exit 1
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for locale in en_US zh_CN; do
    echo "== ASCII names, $locale"
    "$bench" "$rows" --locale "$locale"
    echo "== a third of the names in Chinese, $locale"
    "$bench" "$rows" --mixed --locale "$locale"
done
