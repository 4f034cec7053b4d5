#!/usr/bin/env bash
# bench/run_deep.sh [RUNS]
#
# The trees that once cost the readers the square of their depth or held them to one folder at a
# time: chains of 3,000, 12,000 and 30,000 folders, a comb 10,000 deep (a chain with one side
# folder a level), and a chain of 60 with 2,000 sibling folders listed after it and a bush of
# 1,110 folders below it. Each is walked RUNS times (3 unless given) by the engine's "*.*" search,
# GNU find, Debian's bfs and bfs 4.1 (BFS41=path, or the one run_compare.sh builds from its
# source into the bench's build folder), printing the range of the wall-clock time, of the peak
# resident memory and of the most descriptors open at once. Then the peak memory of a search
# that matches nothing in 1,000 folders of 400 and of 1,200 files, with a hook that takes 2 ms a
# folder as a slow window would, beside the same search with no delay.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
. bench/common.sh
export TZ=${TZ:-:/etc/localtime}
deep=$(bench_tool bench/engine/vespra_bench_deep)
bfs41=${BFS41:-$(ls "$build"/peers/bfs-4.1*/bin/bfs 2>/dev/null | head -1 || true)}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command once; prints "SECONDS PEAK_KB MOST_FDS".
measure() {
    local out=$work/time.txt
    /usr/bin/time -f '%e %M' -o "$out" "$@" >/dev/null 2>&1 &
    local pid=$! most=0 n child
    # The command is time's child; count its descriptors while it runs.
    while kill -0 "$pid" 2>/dev/null; do
        child=$(pgrep -P "$pid" | head -1 || true)
        if [ -n "$child" ] && n=$(ls "/proc/$child/fd" 2>/dev/null | wc -l); then
            [ "$n" -gt "$most" ] && most=$n
        fi
        sleep 0.005
    done
    wait "$pid" || true
    echo "$(cat "$out") $most"
}

# Prints one row: the ranges over RUNS runs.
row() {
    local label=$1
    shift
    local results=""
    for _ in $(seq "$runs"); do
        results="$results$(measure "$@")"$'\n'
    done
    printf '%s' "$results" | awk -v label="$label" '
        NF == 3 { t[NR] = $1; m[NR] = $2 / 1024; if ($3 > f) f = $3; n = NR }
        END {
            tl = th = t[1]; ml = mh = m[1]
            for (i = 2; i <= n; i++) {
                if (t[i] < tl) tl = t[i]; if (t[i] > th) th = t[i]
                if (m[i] < ml) ml = m[i]; if (m[i] > mh) mh = m[i]
            }
            printf "%-34s %6.2f-%-6.2f s %7.1f-%-7.1f MB %6d\n", label, tl, th, ml, mh, f
        }'
}

printf '%-34s %15s %18s %6s\n' "tree / program" "time" "peak memory" "fds"
for tree in chain:3000 chain:12000 chain:30000 comb:10000 bush; do
    kind=${tree%%:*}
    dir=$work/$kind${tree#*:}
    if [ "$kind" = bush ]; then
        "$deep" make bush "$dir"
    else
        "$deep" make "$kind" "${tree#*:}" "$dir"
    fi
    find "$dir" >/dev/null # warm
    echo "$tree"
    row "  vespra" "$deep" walk "$dir"
    # The rows' paths alone take the square of a chain's depth; the walk that keeps none shows
    # what the walk itself costs.
    row "  vespra, folders counted only" "$deep" walk "$dir" --count
    row "  find" find "$dir" -type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n'
    if command -v bfs >/dev/null; then
        row "  bfs (Debian)" bfs "$dir" -type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n'
    fi
    if [ -x "$bfs41" ]; then
        row "  bfs 4.1" "$bfs41" -j"$(nproc)" "$dir" -type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n'
    fi
    rm -rf "$dir"
done

echo "no match, 1,000 folders (peak memory)"
for files in 400 1200; do
    dir=$work/wide$files
    "$deep" make wide 1000 "$files" "$dir"
    find "$dir" >/dev/null
    row "  $files a folder, keeping up" "$deep" walk "$dir" --nomatch
    row "  $files a folder, slow (2 ms)" "$deep" walk "$dir" --nomatch --slow 2000
    row "  find -iname" find "$dir" -type f -iname '*.no-such-extension'
    rm -rf "$dir"
done
