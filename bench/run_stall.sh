#!/usr/bin/env bash
# bench/run_stall.sh [BIG_TREE]
#
# How long the window's event loop went without running during a search (the longest wait of a
# timer that asks to run every 5 ms) and without painting, on each of the trees where it once
# froze: 33,000 folders none holding a match, chains of folders 3,000 and 12,000 deep, one folder
# of 300,000 files, a pasted pattern of 32,767 "*" over a folder of 20,000 files; the 33,000
# folders again with one folder's reader held up for 3 s, as a mount that stops answering; and a
# whole-disk search of "/" (or of BIG_TREE, a tree of millions of files made before). The goal is
# at most 100 ms for each. Also prints how much longer a two-pass search of the 12,000-deep chain
# takes than the single walk.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
maketree=$(bench_tool bench/tree/vespra_maketree)
bench=$(bench_tool bench/window/vespra_bench_window)

work=$(mktemp -d -t vespra-stall.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$maketree" --folders 33000 "$work/folders" >/dev/null
"$maketree" --chain 3000 "$work/chain3000" >/dev/null
"$maketree" --chain 12000 "$work/chain12000" >/dev/null
"$maketree" --flat 300000 "$work/flat300000" >/dev/null
"$maketree" --flat 20000 "$work/flat20000" >/dev/null
# Warm the trees: every entry in the cache before anything is measured.
find "$work" -printf '%s\n' >/dev/null

stars=$(printf '%32767s' '' | tr ' ' '*')
# One search: "TIMER_GAP_MS PAINT_GAP_MS SECONDS ROWS".
search() {
    "$bench" "$@" --no-sort 2>/dev/null |
        awk '{v[$1] = $2} END {printf "%s %s %s %s", v["timer_gap_ms"], v["max_gap_ms"], v["search_s"], v["rows"]}'
}
row() { # label, then the search's arguments
    local label=$1 timer gap s rows
    shift
    read -r timer gap s rows <<<"$(search "$@")"
    printf '%-56s %9s ms %9s ms %9s s %8s\n' "$label" "$timer" "$gap" "$s" "$rows"
}
printf '%-56s %12s %12s %11s %8s\n' "search" "event loop" "unpainted" "time" "rows"
row '33,000 folders, no match, "*.mp3" with subfolders' "$work/folders" '*.mp3'
row 'chain 3,000 deep, "*.mp3" with subfolders' "$work/chain3000" '*.mp3'
row 'chain 12,000 deep, "*.mp3" with subfolders' "$work/chain12000" '*.mp3'
row '300,000 files in one folder, "*.*" without subfolders' "$work/flat300000" '*.*' --flat
row '32,767 "*" pasted, 20,000 files, without subfolders' "$work/flat20000" "$stars" --flat --paste
stalled=$(find "$work/folders" -mindepth 1 -maxdepth 1 -type d | sort | sed -n 2p)
row '33,000 folders, "*.mp3", one reader held up 3 s' "$work/folders" '*.mp3' --stall "$stalled" 3000
big=${1:-/}
row "\"*.*\" with subfolders over $big" "$big" '*.*'

# The second pass of a subfolder search against the single walk, best of three each.
best() {
    local b="" s
    for _ in 1 2 3; do
        read -r _ s _ <<<"$(search "$@")"
        b=$(awk -v a="$b" -v s="$s" 'BEGIN {print (a == "" || s < a) ? s : a}')
    done
    echo "$b"
}
all=$(best "$work/chain12000" '*.*')
txt=$(best "$work/chain12000" '*.txt')
printf 'chain 12,000 deep: "*.txt" %s s, "*.*" %s s, ratio %s\n' "$txt" "$all" \
    "$(awk -v a="$txt" -v b="$all" 'BEGIN {printf "%.2f", a / b}')"
