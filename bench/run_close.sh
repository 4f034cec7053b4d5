#!/usr/bin/env bash
# bench/run_close.sh [RUNS]
#
# What a window that must never wait for the file system does when it meets one that does not
# answer, and when memory or threads run out, RUNS times each (5 by default):
# - the longest wait of the event loop (a timer that asks to run every 5 ms) while the start folder
#   of a search is held up for 3 s before the walk has a folder, and while the folder dialog opens a
#   folder held up for 3 s (the goal is at most 100 ms);
# - on a virtual X server, the time from the window manager's close (WM_DELETE_WINDOW) to the
#   process gone, 0.6 s into a "*.*" search of 1,000,000 files, and 0.6 s into a search whose start
#   folder is held up (the goal is at most 0.3 s);
# - the outcome of a "*.*" search of the 1,000,000 files under ulimit -v, and as an unprivileged user
#   under ulimit -u: every match listed, a message, or (a fault) an abort or a hang.
# A folder held up here is held by the readers' test hook, not in the kernel.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/common.sh
runs=${1:-5}
maketree=$(bench_tool bench/tree/vespra_maketree)
bench=$(bench_tool bench/window/vespra_bench_window)
sendclose=$(bench_tool bench/window/vespra_send_close)

work=$(mktemp -d -t vespra-close.XXXXXX)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Readable by the unprivileged user of the thread limits.
chmod 755 "$work"
"$maketree" "$work/big" 1000000 >/dev/null
"$maketree" --folders 2000 "$work/folders" >/dev/null
chmod -R a+rX "$work"
find "$work" -printf '%s\n' >/dev/null
# What a search lists: every file outside folders whose names begin with a dot.
files=$(find "$work/big" -mindepth 1 -type d -name '.*' -prune -o -type f -print | wc -l)

value() { awk -v k="$1" '$1 == k {print $2}'; }
range() { sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'; }

echo "event loop, longest wait (ms), $runs runs:"
gaps=$(for _ in $(seq "$runs"); do
    "$bench" "$work/folders" '*.mp3' --no-sort --stall "$work/folders" 3000 2>/dev/null | value timer_gap_ms
done | range)
printf '  %-60s %s\n' 'start folder held up 3 s before the search' "$gaps"
gaps=$(for _ in $(seq "$runs"); do
    "$bench" "$work/folders" x --dialog-stall 3000 2>/dev/null | value dialog_timer_gap_ms
done | range)
printf '  %-60s %s\n' 'folder dialog opening a folder held up 3 s' "$gaps"

# A virtual X server of our own, without a window manager: the close is sent as one sends it.
exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 2>/dev/null)
xvfb=$!
read -r -t 10 display <&3 || { echo "no Xvfb"; exit 1; }
export DISPLAY=:$display
close_after() { # seconds into the search, then the bench's arguments; prints ms to the end
    "$bench" "$@" --no-sort >/dev/null 2>&1 &
    local pid=$! id="" t0 t1
    sleep 0.3
    for _ in $(seq 100); do
        id=$(xdotool search --pid "$pid" --name '查找文件' 2>/dev/null | head -1) && [ -n "$id" ] && break
        sleep 0.02
    done
    sleep 0.3
    t0=$(date +%s%N)
    "$sendclose" "$id"
    while kill -0 "$pid" 2>/dev/null && [ -d "/proc/$pid/task" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do
        sleep 0.002
    done
    t1=$(date +%s%N)
    wait "$pid" 2>/dev/null || true
    echo $(((t1 - t0) / 1000000))
}
echo "window manager's close to the process gone (ms), $runs runs:"
t=$(for _ in $(seq "$runs"); do close_after 0.6 "$work/big" '*.*'; done | range)
printf '  %-60s %s\n' "\"*.*\" over $files files, closed 0.6 s in" "$t"
t=$(for _ in $(seq "$runs"); do close_after 0.6 "$work/folders" '*.mp3' --stall "$work/folders" 60000; done | range)
printf '  %-60s %s\n' 'start folder held up, closed 0.6 s in' "$t"

# A start folder whose open waits in the kernel, on the tests' user-space file system (in a build
# with the tests): the window goes at once, the process only once the mount answers.
stallfs=$build/tests/support/vespra_stallfs
if [ -x "$stallfs" ] && [ -w /dev/fuse ]; then
    window_gone() { # close 0.6 s into the search; ms to the window unmapped
        mkdir "$work/mnt"
        "$stallfs" "$work/mnt" /slow >/dev/null 2>&1 &
        local fs=$! pid id t0 t1
        for _ in $(seq 100); do grep -q " $work/mnt " /proc/self/mountinfo && break; sleep 0.02; done
        "$bench" "$work/mnt/slow" '*.*' --no-sort >/dev/null 2>&1 &
        pid=$!
        for _ in $(seq 100); do
            id=$(xdotool search --pid "$pid" --name '查找文件' 2>/dev/null | head -1) && [ -n "$id" ] && break
            sleep 0.02
        done
        sleep 0.6
        t0=$(date +%s%N)
        "$sendclose" "$id"
        while xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; do sleep 0.002; done
        t1=$(date +%s%N)
        echo $(((t1 - t0) / 1000000))
        kill -USR1 "$fs"
        wait "$pid" 2>/dev/null || true
        kill "$fs"
        wait "$fs" 2>/dev/null || true
        rmdir "$work/mnt"
    }
    t=$(for _ in $(seq "$runs"); do window_gone; done | range)
    printf '  %-60s %s\n' 'start folder waiting in the kernel: to the window gone' "$t"
fi
unset DISPLAY

outcome() { # the limit's wrapper..., then runs a search and says how it ended
    local out rc=0
    out=$(timeout 120 "$@" "$bench" "$work/big" '*.*' --no-sort 2>/dev/null) || rc=$?
    local rows message
    rows=$(value rows <<<"$out")
    message=$(awk '$1 == "message" {$1 = ""; print substr($0, 2); exit}' <<<"$out")
    if [ "$rc" = 124 ]; then echo "hang"
    elif [ "$rc" -gt 128 ]; then echo "signal $((rc - 128))"
    elif [ -n "$message" ]; then echo "message $message"
    elif [ "$rows" = "$files" ]; then echo "listed"
    else echo "exit $rc, $rows rows"
    fi
}
table() { # label, wrapper...
    local label=$1
    shift
    printf '  %-14s ' "$label"
    for _ in $(seq "$runs"); do outcome "$@"; done | sort | uniq -c | awk '{c = $1; $1 = ""; printf "%s×%s; ", c, $0} END {print ""}'
}
echo "\"*.*\" over $files files under limits, $runs runs each:"
for mb in 300 500 800 1000 1500; do
    table "ulimit -v ${mb}M" prlimit --as=$((mb << 20))
done
for n in 2 3 4 6 8 12; do
    table "ulimit -u $n" prlimit --nproc="$n" setpriv --reuid=65534 --regid=65534 --clear-groups
done
