#!/usr/bin/env bash
# The window searching a generated tree, beside GNU find on the same warm tree.
# Usage: bench/run_window.sh [FILES]   (default 200000; run 1000000 as well)
# The list's own figures come along: icons on against off, the longest time without painting,
# memory per row, sorting by each column and start-up.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-200000}
. bench/common.sh
# GNU find's -printf %T asks the C library for local time once per directive; with TZ unset
# glibc then reads /etc/localtime again every time, which makes find look 2.5x slower than it
# is. Every program here runs with the same TZ.
export TZ=${TZ:-:/etc/localtime}
maketree=$(bench_tool bench/tree/vespra_maketree)
bench=$(bench_tool bench/window/vespra_bench_window)
clip_args=()
if [ -f "$build/app/vespra.avi" ]; then clip_args=(--clip "$build/app"); fi

# VESPRA_BENCH_TREE=DIR reuses a tree vespra_maketree made before; otherwise one is made here.
if [ -n "${VESPRA_BENCH_TREE:-}" ]; then
    tree=${VESPRA_BENCH_TREE%/}
    trap 'rm -f "$tree.mismatch"' EXIT
else
    tree=$(mktemp -d -t vespra-window-bench.XXXXXX)
    trap 'rm -rf "$tree" "$tree.mismatch"' EXIT
    "$maketree" "$tree" "$files" 1 >/dev/null
fi

# Warm the tree: every directory and inode in the cache before anything is timed.
find "$tree" -printf '%s\n' >/dev/null
find "$tree" -printf '%s\n' >/dev/null

seconds() { # command... -> elapsed seconds of one run, output discarded
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l | awk '{printf "%.3f", $1}'
}
find_all() { find "$tree" -type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n'; }
find_txt() { find "$tree" -type d -name '.*' -prune -o -type f -iname '*.txt' -printf '%p %s %TY-%Tm-%Td %TT\n'; }

# What the window should count: everything but folders and links to folders, outside dot folders
# (find -type f leaves out links to files and dangling links, which the window lists).
find_all_count=$(find "$tree" -type d -name '.*' -prune -o ! -xtype d -print | wc -l)
find_txt_count=$(find "$tree" -type d -name '.*' -prune -o ! -xtype d -iname '*.txt' -print | wc -l)
find_all_f=$(find_all | wc -l)
find_txt_f=$(find_txt | wc -l)
best_seconds() { # the better of two runs
    local a b
    a=$(seconds "$@")
    b=$(seconds "$@")
    awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", (a < b ? a : b)}'
}
find_all_s=$(best_seconds find_all)
find_txt_s=$(best_seconds find_txt)

echo "tree: $files files made; find -type f counts $find_all_f ($find_txt_f *.txt); with links to files $find_all_count ($find_txt_count *.txt)"
printf '%-22s %8s\n' "find *.*" "${find_all_s}s" "find -iname *.txt" "${find_txt_s}s"

mismatch=$tree.mismatch
# Prints one line of figures (on descriptor 3, the script's output) and answers the seconds.
exec 3>&1
run() { # label pattern find_seconds find_count [--icons]
    local label=$1 pattern=$2 ref=$3 count=$4
    shift 4
    local out s rows gap rss startup sorts found
    # The better of two runs: other work on the machine only ever adds time.
    local first second
    first=$("$bench" "$tree" "$pattern" "${clip_args[@]}" "$@" 2>/dev/null)
    second=$("$bench" "$tree" "$pattern" "${clip_args[@]}" "$@" 2>/dev/null)
    out=$first
    if awk -v a="$(awk '$1 == "search_s" {print $2}' <<<"$first")" \
        -v b="$(awk '$1 == "search_s" {print $2}' <<<"$second")" 'BEGIN {exit !(b < a)}'; then
        out=$second
    fi
    s=$(awk '$1 == "search_s" {print $2}' <<<"$out")
    rows=$(awk '$1 == "rows" {print $2}' <<<"$out")
    gap=$(awk '$1 == "max_gap_ms" {print $2}' <<<"$out")
    rss=$(awk '$1 == "rss_per_row" {print $2}' <<<"$out")
    startup=$(awk '$1 == "startup_ms" {print $2}' <<<"$out")
    sorts=$(awk '$1 ~ /^sort_/ {printf "%s ", $2}' <<<"$out")
    found=$(awk '$1 == "summary" {print $2}' <<<"$out" | sed 's/个文件.*//')
    printf '%-22s %8ss  %5.2fx find  rows %s  longest paint gap %sms  %s B/row  sort 1-5: %ss  start-up %sms\n' \
        "$label" "$s" "$(echo "$s / $ref" | bc -l)" "$rows" "$gap" "$rss" "$sorts" "$startup" >&3
    if [ "$found" != "$count" ] || [ "$rows" != "$count" ]; then
        echo "  MISMATCH: summary says $found, list has $rows, find counts $count" >&3
        touch "$mismatch"
    fi
    echo "$s"
}
# One untimed search first, so every run finds the same warm caches.
"$bench" "$tree" '*.*' >/dev/null 2>&1
all_off=$(run "window *.* icons off" '*.*' "$find_all_s" "$find_all_count")
all_on=$(run "window *.* icons on" '*.*' "$find_all_s" "$find_all_count" --icons)
txt_off=$(run "window *.txt icons off" '*.txt' "$find_txt_s" "$find_txt_count")
txt_on=$(run "window *.txt icons on" '*.txt' "$find_txt_s" "$find_txt_count" --icons)
printf 'icons on / off: *.* %.2fx, *.txt %.2fx\n' "$(echo "$all_on / $all_off" | bc -l)" \
    "$(echo "$txt_on / $txt_off" | bc -l)"
if [ -e "$mismatch" ]; then
    exit 1
fi
