#!/usr/bin/env bash
# bench/run_compare.sh [FILES] [SSHFS_FILES]
#
# Vespra's whole search (the window, from the click on the search button to the summary with
# every row listed) beside GNU find, bfs, fd and a one-thread readdir + fstatat floor, all in
# one run on the same tree: warm "*.*" and "*.txt", cold "*.*" (the kernel's caches dropped
# before each run; root only), and "*.*" over sshfs to this machine (a tree of SSHFS_FILES
# files, 200,000 unless given). FILES is 1,000,000 unless given. Every figure is the best of
# RUNS runs (3 unless set; cold runs once). Prints a table of seconds and ratios to find.
#
# VESPRA_COMPARE_BUILD=DIR adds a row for the window of another build (an earlier commit built
# in Release with its bench tools), measured in the same run.
# VESPRA_BENCH_TREE=DIR reuses a tree that vespra_maketree made before (with the same FILES);
# otherwise the tree is made in a temporary folder and removed afterwards. The peers (bfs,
# fd-find, and for sshfs openssh-server and sshfs) are installed with apt-get when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000000}
sshfs_files=${2:-200000}
runs=${RUNS:-3}
. bench/common.sh
maketree=$(bench_tool bench/tree/vespra_maketree)
floor=$(bench_tool bench/floor/vespra_floor)
window=$(bench_tool bench/window/vespra_bench_window)
other_window=""
if [ -n "${VESPRA_COMPARE_BUILD:-}" ]; then
    other_window=$VESPRA_COMPARE_BUILD/bench/window/vespra_bench_window
    [ -x "$other_window" ] || { echo "missing $other_window" >&2; exit 1; }
fi

# GNU find's -printf %T asks the C library for local time once per directive; with TZ unset
# glibc then reads /etc/localtime again every time, which makes find look 2.5x slower than it
# is. Every program here runs with the same TZ.
export TZ=${TZ:-:/etc/localtime}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo -n "$@"; fi
}

# The peers: installed for the bench only, not by the project's setup.
install_peers() {
    local missing=() p
    for p in bfs fd-find openssh-server sshfs; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "installing ${missing[*]}"
        as_root apt-get update -qq || true
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y \
            -qq --no-install-recommends "${missing[@]}" </dev/null >/dev/null || true
    fi
}
install_peers

work=$(mktemp -d -t vespra-compare.XXXXXX)
sshd_pid=""
mounted=""
cleanup() {
    if [ -n "$mounted" ]; then
        fusermount3 -u "$mounted" 2>/dev/null || fusermount -u "$mounted" 2>/dev/null || true
    fi
    if [ -n "$sshd_pid" ]; then
        kill "$sshd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

tree=${VESPRA_BENCH_TREE:-}
if [ -z "$tree" ]; then
    tree=$work/tree
    "$maketree" "$tree" "$files" 1 >/dev/null
fi

can_drop=""
if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    can_drop=1
fi
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# The commands, each given the tree and "all" or "txt".
run_find() {
    if [ "$2" = all ]; then
        find "$1" -type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n'
    else
        find "$1" -type d -name '.*' -prune -o -type f -iname '*.txt' -printf '%p %s %TY-%Tm-%Td %TT\n'
    fi
}
run_bfs() {
    if [ "$2" = all ]; then
        bfs "$1" -type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n'
    else
        bfs "$1" -type d -name '.*' -prune -o -type f -iname '*.txt' -printf '%p %s %TY-%Tm-%Td %TT\n'
    fi
}
# fd prints paths only; asking for a size and a date range makes it fetch both for every file
# (on all its threads).
run_fd() {
    local ext=()
    if [ "$2" = txt ]; then ext=(-e txt); fi
    fdfind -H -I -t f -E '.*/' --size=-1000ti --changed-before=2100-01-01 "${ext[@]}" . "$1"
}
run_floor() {
    if [ "$2" = all ]; then "$floor" "$1"; else "$floor" "$1" --txt; fi
}
# The window prints its own time from the click to the summary; the process start is not in it.
vespra_seconds() { # tree all|txt [--drop-caches]
    local pattern='*.*'
    if [ "$2" = txt ]; then pattern='*.txt'; fi
    "${use_window:-$window}" "$1" "$pattern" "${@:3}" 2>/dev/null | awk '$1 == "search_s" {print $2}'
}

once() { # command... -> seconds
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.3f", b - a}'
}
best() { # n command... -> the best of n runs
    local n=$1 b="" t
    shift
    local i
    for ((i = 0; i < n; i++)); do
        t=$(once "$@")
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN {exit !(t < b)}'; then b=$t; fi
    done
    echo "$b"
}
best_vespra() { # n tree all|txt [--drop-caches]
    local n=$1 b="" t
    shift
    local i
    for ((i = 0; i < n; i++)); do
        t=$(vespra_seconds "$@")
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN {exit !(t < b)}'; then b=$t; fi
    done
    echo "$b"
}
cold() { # command... -> seconds of one run on dropped caches
    drop_caches
    once "$@"
}

tools=(find bfs fd floor vespra)
if [ -n "$other_window" ]; then tools+=(other); fi
declare -A label=([find]="GNU find -printf, TZ set" [bfs]="bfs -printf"
    [fd]="fd, size and date ($(nproc) threads)" [floor]="floor: readdir + fstatat, 1 thread"
    [vespra]="Vespra window, click to summary" [other]="Vespra window, the other build")
declare -A figure

measure() { # column tree runs: warm columns all and txt, or cold, or sshfs
    local column=$1 dir=$2 n=$3 tool kind=all
    if [ "$column" = txt ]; then kind=txt; fi
    for tool in "${tools[@]}"; do
        use_window=$window
        if [ "$tool" = other ]; then use_window=$other_window; fi
        case "$column" in
        all | txt | sshfs)
            if [ "$tool" = vespra ] || [ "$tool" = other ]; then
                figure[$column,$tool]=$(best_vespra "$n" "$dir" "$kind")
            else
                figure[$column,$tool]=$(best "$n" "run_$tool" "$dir" "$kind")
            fi
            ;;
        cold)
            if [ "$tool" = vespra ] || [ "$tool" = other ]; then
                # Started warm; the caches are dropped just before the click.
                figure[$column,$tool]=$(vespra_seconds "$dir" all --drop-caches)
            else
                figure[$column,$tool]=$(cold "run_$tool" "$dir" all)
            fi
            ;;
        esac
    done
}

# Warm: every folder and inode read once before anything is timed, and one search of each.
run_find "$tree" all >/dev/null
vespra_seconds "$tree" all >/dev/null
count_all=$("$floor" "$tree" | awk '{print $1}')
count_txt=$("$floor" "$tree" --txt | awk '{print $1}')
measure all "$tree" "$runs"
measure txt "$tree" "$runs"
if [ -n "$can_drop" ]; then
    measure cold "$tree" 1
    run_find "$tree" all >/dev/null
fi

# sshfs to this machine: a throwaway sshd on 127.0.0.1:2222 and a mount without sshfs's caches.
sshfs_note=""
if ! command -v sshfs >/dev/null || ! [ -x /usr/sbin/sshd ]; then
    sshfs_note="skipped: sshfs or sshd is not installed"
elif ! [ -e /dev/fuse ]; then
    sshfs_note="skipped: no /dev/fuse here"
else
    "$maketree" "$work/sshfs-tree" "$sshfs_files" 2 >/dev/null
    ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
    ssh-keygen -q -t ed25519 -N '' -f "$work/user_key"
    cp "$work/user_key.pub" "$work/authorized_keys"
    cat >"$work/sshd_config" <<EOF
Port 2222
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PermitRootLogin yes
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
EOF
    as_root mkdir -p /run/sshd 2>/dev/null || true
    /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
    sshd_pid=$!
    mkdir -p "$work/mnt"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        if sshfs -p 2222 -o "IdentityFile=$work/user_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,cache=no,LogLevel=ERROR" \
            "$(id -un)@127.0.0.1:$work/sshfs-tree" "$work/mnt" 2>"$work/sshfs.log"; then
            mounted=$work/mnt
            break
        fi
        sleep 0.5
    done
    if [ -z "$mounted" ]; then
        sshfs_note="skipped: the sshfs mount failed ($(tail -1 "$work/sshfs.log"))"
    else
        run_find "$mounted" all >/dev/null
        measure sshfs "$mounted" "$(((runs + 1) / 2))"
        sshfs_note="$sshfs_files-file tree, cache=no"
    fi
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b}'; }
cell() { # column tool
    local s=${figure[$1,$2]:-}
    if [ -z "$s" ]; then printf '%-15s' "-"; else printf '%7ss %5s ' "$s" "$(ratio "$s" "${figure[$1,find]}")"; fi
}

echo "tree: $files files made, $count_all listed ($count_txt *.txt), on $(df -T "$tree" | awk 'NR == 2 {print $2}')"
echo "machine: nproc $(nproc), $(lscpu | sed -n 's/^Model name: *//p' | head -1), kernel $(uname -r); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "best of $runs warm runs; cold: one run each on dropped caches${can_drop:+}"
printf '%-38s %-15s %-15s %-15s %-15s\n' "" "warm *.*" "warm *.txt" "cold *.*" "sshfs *.*"
for tool in "${tools[@]}"; do
    printf '%-38s %s%s%s%s\n' "${label[$tool]}" "$(cell all "$tool")" "$(cell txt "$tool")" \
        "$(cell cold "$tool")" "$(cell sshfs "$tool")"
done
if [ -z "$can_drop" ]; then echo "cold: skipped, dropping the caches needs root"; fi
echo "sshfs: $sshfs_note"
