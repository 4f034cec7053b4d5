#!/usr/bin/env bash
# bench/run_scale.sh DIR...
#
# How the warm "*.*" search grows with the tree: on each tree made by vespra_maketree (give the
# folders, e.g. one of 1,000,000 files and one of 5,000,000), RUNS rounds (3 unless set), each
# round running the window's search, the one-thread floor, GNU find with TZ set, fd and bfs 4.1
# (BFS4=path, when built) one after the other, on all cores and pinned to two, so that a machine
# shared with other work slows all of them alike. Prints one line a run: the seconds, the CPU
# seconds (all threads) and the load average when it started; then, per tree and cores, the
# ranges and the search's time against the floor's CPU spread over the cores it may use.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
. bench/common.sh
floor=$(bench_tool bench/floor/vespra_floor)
window=$(bench_tool bench/window/vespra_bench_window)
export TZ=${TZ:-:/etc/localtime}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
cores=$(nproc)
printf_all=(-type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n')

tools=(vespra floor find)
command -v fdfind >/dev/null && tools+=(fd)
[ -n "${BFS4:-}" ] && [ -x "$BFS4" ] && tools+=(bfs4)

run_one() { # tool dir pin -> "seconds cpu"
    local pin="" jobs=$cores
    if [ "$3" = two ]; then pin="taskset -c 0,1"; jobs=2; fi
    case "$1" in
    vespra)
        $pin "$window" "$2" '*.*' --no-sort 2>/dev/null |
            awk '$1 == "search_s" {s = $2} $1 == "process_cpu_s" {c = $2} END {print s, c}'
        return
        ;;
    floor) cmd=("$floor" "$2") ;;
    find) cmd=(find "$2" "${printf_all[@]}") ;;
    bfs4) cmd=("$BFS4" -j"$jobs" "$2" "${printf_all[@]}") ;;
    fd) cmd=(fdfind -j"$jobs" -H -I -t f -E '.*/' --size=-1000ti --changed-before=2100-01-01 . "$2") ;;
    esac
    $pin /usr/bin/time -f 'TIME %e %U %S' "${cmd[@]}" 2>&1 >/dev/null |
        awk '$1 == "TIME" {printf "%.3f %.2f\n", $2, $3 + $4}'
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for dir in "$@"; do
    run_one find "$dir" all >/dev/null # warm
    run_one vespra "$dir" all >/dev/null
    for ((r = 1; r <= runs; r++)); do
        for pin in all two; do
            for tool in "${tools[@]}"; do
                load=$(cut -d' ' -f1 /proc/loadavg)
                read -r s c < <(run_one "$tool" "$dir" "$pin")
                echo "$dir $pin $tool $r $s $c $load" | tee -a "$results"
            done
        done
    done
done
echo
echo "tree cores tool: seconds (min-max), CPU s (min-max), load; the search against the floor's CPU over the cores"
awk -v cores="$cores" '
    { k = $1 " " $2 " " $3; n[k]++
      if (!(k in smin) || $5 < smin[k]) smin[k] = $5; if ($5 > smax[k]) smax[k] = $5
      if (!(k in cmin) || $6 < cmin[k]) cmin[k] = $6; if ($6 > cmax[k]) cmax[k] = $6
      if (!(k in lmin) || $7 < lmin[k]) lmin[k] = $7; if ($7 > lmax[k]) lmax[k] = $7
      keys[k] = 1 }
    END {
      for (k in keys) printf "%s: %.3f-%.3f s, CPU %.2f-%.2f s, load %.1f-%.1f\n", k, smin[k], smax[k], cmin[k], cmax[k], lmin[k], lmax[k]
      for (k in keys) { split(k, f, " "); if (f[3] != "vespra") continue
        fl = f[1] " " f[2] " floor"; c = f[2] == "two" ? 2 : cores
        printf "%s %s: search / (floor CPU / %d) = %.2f-%.2f\n", f[1], f[2], c, smin[k] / (cmax[fl] / c), smax[k] / (cmin[fl] / c) }
    }' "$results" | sort
