#!/usr/bin/env bash
# bench/run_compare.sh [FILES] [SSHFS_FILES]
#
# Vespra's whole search (the window, from the click on the search button to the summary with
# every row listed) beside GNU find, bfs 2.6 (Debian's), bfs 4.1 (built from the source beside
# the repository, in shared/peers), fd and a one-thread readdir + fstatat floor, all in one run
# on the same tree: warm "*.*" and "*.txt", cold "*.*" (the kernel's caches dropped before each
# run; root only), and "*.*" over sshfs to this machine (a tree of SSHFS_FILES files, 200,000
# unless given). FILES is 1,000,000 unless given. Each tree of TREES is measured in the same run:
# "bench" (vespra_maketree's own shape), "deep" (about 60,000 folders up to 13 deep, paths of about
# 80 bytes, long folder names) and "zh" (the deep shape with Chinese names); "bench deep" unless
# set. Every row runs twice: on all the machine's
# cores, and pinned to two of them (taskset -c 0,1; fd -j2, bfs 4.1 -j2; bfs 2.6 has one thread). Every figure is the best
# of RUNS runs (3 unless set; cold and sshfs run once). Prints a table of seconds and ratios to
# find, then for warm "*.*" each program's CPU time (all its threads) and peak memory, and the
# window's memory per row at the peak of the search and after it, and the window thread's CPU
# time in the fill per million rows.
#
# VESPRA_BENCH_TREE=DIR (and VESPRA_BENCH_DEEP_TREE, VESPRA_BENCH_ZH_TREE) reuses a tree that
# vespra_maketree made before (with the same FILES); otherwise each tree is made in a temporary
# folder and removed afterwards. The peers (bfs,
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
    for p in bfs fd-find openssh-server sshfs libacl1-dev libattr1-dev libcap-dev libonig-dev; do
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

# bfs 4.1 from its source beside the repository, built once into the bench's build folder.
bfs4=""
bfs4_source=$(ls ../shared/peers/bfs-4.1*.tar.gz 2>/dev/null | head -1 || true)
if [ -n "$bfs4_source" ]; then
    bfs4_dir=$build/peers/$(basename "$bfs4_source" .tar.gz)
    if ! [ -x "$bfs4_dir/bin/bfs" ]; then
        mkdir -p "$build/peers"
        tar xzf "$bfs4_source" -C "$build/peers"
        (cd "$bfs4_dir" && ./configure --enable-release --without-liburing >/dev/null &&
            make -j"$(nproc)" >/dev/null 2>&1) || echo "bfs 4.1 did not build: its row is left out"
    fi
    [ -x "$bfs4_dir/bin/bfs" ] && bfs4=$bfs4_dir/bin/bfs
fi

read -r -a trees <<<"${TREES:-bench deep}"
declare -A tree_dir
for t in "${trees[@]}"; do
    case "$t" in
    bench) d=${VESPRA_BENCH_TREE:-} ;;
    deep) d=${VESPRA_BENCH_DEEP_TREE:-} ;;
    zh) d=${VESPRA_BENCH_ZH_TREE:-} ;;
    *) echo "unknown tree $t (bench, deep, zh)" >&2; exit 2 ;;
    esac
    if [ -z "$d" ]; then
        d=$work/$t
        case "$t" in
        bench) "$maketree" "$d" "$files" 1 >/dev/null ;;
        deep) "$maketree" --deep "$files" "$d" >/dev/null ;;
        zh) "$maketree" --deep-zh "$files" "$d" >/dev/null ;;
        esac
    fi
    tree_dir[$t]=$d
done

can_drop=""
if [ "$(id -u)" -eq 0 ] && [ -w /proc/sys/vm/drop_caches ]; then
    can_drop=1
fi
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# The command of each peer, for a tree and "all" or "txt", in the array cmd; $jobs is the number
# of threads a peer may use.
printf_all=(-type d -name '.*' -prune -o -type f -printf '%p %s %TY-%Tm-%Td %TT\n')
printf_txt=(-type d -name '.*' -prune -o -type f -iname '*.txt' -printf '%p %s %TY-%Tm-%Td %TT\n')
command_of() { # tool tree all|txt
    local what=("${printf_all[@]}")
    if [ "$3" = txt ]; then what=("${printf_txt[@]}"); fi
    case "$1" in
    find) cmd=(find "$2" "${what[@]}") ;;
    bfs) cmd=(bfs "$2" "${what[@]}") ;; # one thread: 2.6 has no -j
    bfs4) cmd=("$bfs4" -j"$jobs" "$2" "${what[@]}") ;;
    # fd prints paths only; asking for a size and a date range makes it fetch both for every
    # file.
    fd)
        cmd=(fdfind -j"$jobs" -H -I -t f -E '.*/' --size=-1000ti --changed-before=2100-01-01)
        if [ "$3" = txt ]; then cmd+=(-e txt); fi
        cmd+=(. "$2")
        ;;
    floor)
        cmd=("$floor" "$2")
        if [ "$3" = txt ]; then cmd+=(--txt); fi
        ;;
    esac
}
run_peer() { # tool tree all|txt
    command_of "$@"
    $pin "${cmd[@]}"
}
# The window prints its own figures; the time is from the click to the summary, the process
# start is not in it.
vespra_figures() { # tree all|txt [--drop-caches]
    local pattern='*.*'
    if [ "$2" = txt ]; then pattern='*.txt'; fi
    $pin "$window" "$1" "$pattern" --no-sort "${@:3}" 2>/dev/null
}
vespra_seconds() { vespra_figures "$@" | awk '$1 == "search_s" {print $2}'; }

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
        t=$("$@")
        if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN {exit !(t < b)}'; then b=$t; fi
    done
    echo "$b"
}
cold() { # command... -> seconds of one run on dropped caches
    drop_caches
    once "$@"
}

tools=(find bfs)
if [ -n "$bfs4" ]; then tools+=(bfs4); fi
tools+=(fd floor vespra)
declare -A label=([find]="GNU find -printf, TZ set" [bfs]="bfs 2.6 -printf" [bfs4]="bfs 4.1 -printf"
    [fd]="fd, size and date" [floor]="floor: readdir + fstatat, 1 thread"
    [vespra]="Vespra window, click to summary")
declare -A figure
cores=$(nproc)
pins=(all two)

set_pin() { # all|two
    if [ "$1" = two ]; then pin="taskset -c 0,1"; jobs=2; else pin=""; jobs=$cores; fi
}

measure() { # column tree runs: warm columns all and txt, or cold, or sshfs; into $at
    local column=$1 dir=$2 n=$3 tool kind=all p
    if [ "$column" = txt ]; then kind=txt; fi
    for p in "${pins[@]}"; do
        set_pin "$p"
        for tool in "${tools[@]}"; do
            case "$column" in
            all | txt | sshfs)
                if [ "$tool" = vespra ]; then
                    figure[$at,$column,$p,$tool]=$(best "$n" vespra_seconds "$dir" "$kind")
                else
                    figure[$at,$column,$p,$tool]=$(best "$n" once run_peer "$tool" "$dir" "$kind")
                fi
                ;;
            cold)
                if [ "$tool" = vespra ]; then
                    # Started warm; the caches are dropped just before the click.
                    figure[$at,$column,$p,$tool]=$(vespra_seconds "$dir" all --drop-caches)
                else
                    figure[$at,$column,$p,$tool]=$(cold run_peer "$tool" "$dir" all)
                fi
                ;;
            esac
        done
    done
}

# CPU time of all threads and peak memory of one warm "*.*" run of each program.
declare -A cpu peak_mb fill_cpu window_peak_row window_after_row
measure_cost() { # tree; into $at
    local p tool out
    for p in "${pins[@]}"; do
        set_pin "$p"
        for tool in "${tools[@]}"; do
            if [ "$tool" = vespra ]; then
                out=$(vespra_figures "$1" all)
                cpu[$at,$p,$tool]=$(awk '$1 == "process_cpu_s" {print $2}' <<<"$out")
                window_peak_row[$at,$p]=$(awk '$1 == "peak_per_row" {print $2}' <<<"$out")
                window_after_row[$at,$p]=$(awk '$1 == "rss_per_row" {print $2}' <<<"$out")
                fill_cpu[$at,$p]=$(awk '$1 == "fill_cpu_s" {c = $2} $1 == "rows" {r = $2}
                    END {if (r > 0) printf "%.2f", c * 1000000 / r}' <<<"$out")
            else
                command_of "$tool" "$1" all
                out=$($pin /usr/bin/time -f 'TIME %U %S %M' "${cmd[@]}" 2>&1 >/dev/null | grep '^TIME' || true)
                cpu[$at,$p,$tool]=$(awk '{printf "%.2f", $2 + $3}' <<<"$out")
                peak_mb[$at,$p,$tool]=$(awk '{printf "%.0f", $4 / 1024}' <<<"$out")
            fi
        done
    done
}

# Warm: every folder and inode read once before anything is timed, and one search of each.
declare -A count_all count_txt
for at in "${trees[@]}"; do
    tree=${tree_dir[$at]}
    set_pin all
    run_peer find "$tree" all >/dev/null
    vespra_seconds "$tree" all >/dev/null
    count_all[$at]=$("$floor" "$tree" | awk '{print $1}')
    count_txt[$at]=$("$floor" "$tree" --txt | awk '{print $1}')
    measure all "$tree" "$runs"
    measure txt "$tree" "$runs"
    measure_cost "$tree"
    if [ -n "$can_drop" ]; then
        measure cold "$tree" 1
        run_peer find "$tree" all >/dev/null
    fi
done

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
        set_pin all
        run_peer find "$mounted" all >/dev/null
        at=${trees[0]}
        measure sshfs "$mounted" 1
        sshfs_note="$sshfs_files-file tree, cache=no"
    fi
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b}'; }
cell() { # column pin tool, of the tree $at
    local s=${figure[$at,$1,$2,$3]:-}
    if [ -z "$s" ]; then printf '%-15s' "-"; else printf '%7ss %5s ' "$s" "$(ratio "$s" "${figure[$at,$1,$2,find]}")"; fi
}

echo "machine: nproc $cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1), kernel $(uname -r); $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "best of $runs warm runs; cold and sshfs: one run each, cold on dropped caches; sshfs on the first tree's row"
for at in "${trees[@]}"; do
    tree=${tree_dir[$at]}
    echo
    echo "tree \"$at\": $files files made, ${count_all[$at]} listed (${count_txt[$at]} *.txt), $(find "$tree" -type d | wc -l) folders, on $(df -T "$tree" | awk 'NR == 2 {print $2}')"
    for p in "${pins[@]}"; do
        if [ "$p" = two ]; then echo "pinned to two cores (taskset -c 0,1, -j2):"; else echo "all $cores cores:"; fi
        printf '%-38s %-15s %-15s %-15s %-15s %-10s %-8s\n' "" "warm *.*" "warm *.txt" "cold *.*" "sshfs *.*" "CPU *.*" "peak MB"
        for tool in "${tools[@]}"; do
            printf '%-38s %s%s%s%s %-10s %-8s\n' "${label[$tool]}" "$(cell all "$p" "$tool")" \
                "$(cell txt "$p" "$tool")" "$(cell cold "$p" "$tool")" "$(cell sshfs "$p" "$tool")" \
                "${cpu[$at,$p,$tool]:--}s" "${peak_mb[$at,$p,$tool]:--}"
        done
        echo "Vespra memory, bytes a row above the idle window: ${window_peak_row[$at,$p]:--} at the peak of the search, ${window_after_row[$at,$p]:--} after it"
        echo "Vespra fill, CPU seconds of the window's thread per million rows: ${fill_cpu[$at,$p]:--}"
        echo "Vespra against fd, warm *.*: $(ratio "${figure[$at,all,$p,vespra]:-}" "${figure[$at,all,$p,fd]:-}"); CPU against the floor's: $(ratio "${cpu[$at,$p,vespra]:-}" "${cpu[$at,$p,floor]:-}")"
    done
done
if [ -z "$can_drop" ]; then echo "cold: skipped, dropping the caches needs root"; fi
echo "sshfs: $sshfs_note"
