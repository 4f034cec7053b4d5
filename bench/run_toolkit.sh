#!/usr/bin/env bash
# The result list with a million rows: adding, memory per row, sorting by every column,
# scrolling. Usage: bench/run_toolkit.sh [ROWS]   (default 1000000)
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000000}
. bench/common.sh
bench=$(bench_tool bench/toolkit/vespra_bench_toolkit)
sort=$(bench_tool bench/toolkit/vespra_bench_sort)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for locale in en_US zh_CN; do
    echo "== ASCII names, $locale"
    "$bench" "$rows" --locale "$locale"
    echo "== a third of the names in Chinese, $locale"
    "$bench" "$rows" --mixed --locale "$locale"
done
for locale in en_US zh_CN; do
    echo "== the window's rows sorted, $locale"
    "$sort" "$rows" --locale "$locale"
    echo "== the window's rows sorted, a third of the names in Chinese, $locale"
    "$sort" "$rows" --mixed --locale "$locale"
done
