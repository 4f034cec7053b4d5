#!/usr/bin/env bash
# bench/run_engine.sh [FILES]
#
# Makes a tree of FILES files (200,000 unless given) in a temporary folder, warms it, then times
# the engine's subfolder searches beside GNU find on the same tree, best of three runs each, and
# prints the ratios.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-200000}
. bench/common.sh
# GNU find's -printf %T asks the C library for local time once per directive; with TZ unset
# glibc then reads /etc/localtime again every time, which makes find look 2.5x slower than it
# is. Every program here runs with the same TZ.
export TZ=${TZ:-:/etc/localtime}
maketree=$(bench_tool bench/tree/vespra_maketree)
bench=$(bench_tool bench/engine/vespra_bench_engine)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
"$maketree" "$tree" "$files" 1
# Warm the caches: every entry and every inode once.
find "$tree" -printf '%p %s %T@\n' >/dev/null

best() { # best of three wall-clock times of a command, in seconds
    local times="" start
    for _ in 1 2 3; do
        start=$EPOCHREALTIME
        "$@" >/dev/null
        times="$times $start $EPOCHREALTIME"
    done
    echo "$times" | awk '{ b = -1; for (i = 1; i < NF; i += 2) { t = $(i + 1) - $i; if (b < 0 || t < b) b = t }
                           printf "%.3f", b }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ours_all=$(best "$bench" "$tree")
find_plain=$(best find "$tree" -type f -printf '%p %s %T@\n')
find_pruned=$(best find "$tree" -type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n')
ours_txt=$(best "$bench" "$tree" '*.txt')
find_txt=$(best find "$tree" -type d -name '.*' -prune -o -type f -iname '*.txt' -printf '%p %s %TY-%Tm-%Td %TT\n')

echo "one run: $("$bench" "$tree")"
echo "one run: $("$bench" "$tree" '*.txt')"
printf '%-58s %8s %8s\n' "search (best of 3)" "seconds" "ours/it"
printf '%-58s %8s\n' "engine  *.*   walk + file info" "$ours_all"
printf '%-58s %8s %8s\n' "find -type f -printf '%p %s %T@'" "$find_plain" "$(ratio "$ours_all" "$find_plain")"
printf '%-58s %8s %8s\n' "find (dot folders pruned) -printf date and time" "$find_pruned" "$(ratio "$ours_all" "$find_pruned")"
printf '%-58s %8s\n' "engine  *.txt folder pass + lists + file info" "$ours_txt"
printf '%-58s %8s %8s\n' "find (dot folders pruned) -iname '*.txt'" "$find_txt" "$(ratio "$ours_txt" "$find_txt")"
