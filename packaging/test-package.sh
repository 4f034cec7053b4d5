#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian (no error, no warning), installs it on this
# machine, validates its desktop entry and AppStream metadata (and that appstreamcli shows its
# Chinese summary under zh_CN), checks the Chinese manual page, checks that every file is where it
# belongs, starts the installed program on a virtual X display and checks its window, then removes
# the package and checks that nothing stayed behind. Also installs the build with `cmake --install`
# under a scratch prefix and checks that layout.
#
# Runs without a terminal (nothing reads stdin) as root or as a user with password-less sudo, on
# Debian 12 after scripts/setup.sh test. Exits non-zero at the first failed check. The screenshot
# and the logs are left in <build folder>/test-package/.
#
#   packaging/test-package.sh           build folder build-pkg (or $BUILD_DIR), Release
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-pkg}
out=$build/test-package
prog_dir=/usr/lib/vespra
app_id=io.github.vespra.Vespra
sizes=(16 22 24 32 48 64 128 256)
# What the package holds, apart from folders; `dpkg -L` must list exactly these.
expected_files=(
    /usr/bin/vespra
    "$prog_dir/vespra"
    "$prog_dir/vespra.avi"
    "/usr/share/applications/$app_id.desktop"
    "/usr/share/metainfo/$app_id.metainfo.xml"
    /usr/share/icons/hicolor/scalable/apps/vespra.svg
    /usr/share/man/man1/vespra.1.gz
    /usr/share/man/zh_CN/man1/vespra.1.gz
    /usr/share/doc/vespra/copyright
    /usr/share/doc/vespra/changelog.Debian.gz
    /usr/share/lintian/overrides/vespra
)
for s in "${sizes[@]}"; do expected_files+=("/usr/share/icons/hicolor/${s}x${s}/apps/vespra.png"); done

step() { printf '\n== %s\n' "$*"; }
ok() { printf '   ok: %s\n' "$*"; }
fail() {
    printf 'test-package: FAILED: %s\n' "$*" >&2
    exit 1
}
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo -n "$@"
    fi
}
apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" </dev/null; }
installed() { dpkg-query -W -f='${db:Status-Abbrev}' vespra 2>/dev/null | grep -q '^ii'; }

if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
    fail "needs root or password-less sudo to install the package"
fi
for tool in cmake cpack dpkg-deb dpkg-shlibdeps rsvg-convert desktop-file-validate appstreamcli \
    lintian man Xvfb xwininfo xprop xwd strace dbus-run-session /usr/bin/convert /usr/bin/identify; do
    command -v "$tool" >/dev/null || fail "missing tool $tool (run scripts/setup.sh test)"
done

# Whatever happens, stop what we started and remove the package if we installed it.
xvfb_pid=
prog_pid=
trace_pid=
we_installed=
scratch=$(mktemp -d)
cleanup() {
    local rc=$?
    # The traced program's id is the first field of strace's first line.
    if [ -z "$prog_pid" ] && [ -n "$trace_pid" ] && [ -s "$out/strace.log" ]; then
        prog_pid=$(awk 'NR == 1 { print $1 }' "$out/strace.log")
    fi
    if [ -n "$prog_pid" ]; then stop "$prog_pid"; fi
    if [ -n "$trace_pid" ]; then
        stop "$trace_pid"
        wait "$trace_pid" 2>/dev/null || true
    fi
    if [ -n "$xvfb_pid" ]; then
        stop "$xvfb_pid"
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "$we_installed" ] && installed; then
        echo "test-package: removing the package after the failure"
        apt_get remove vespra >/dev/null || true
    fi
    rm -rf "$scratch"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Ends a process this script started: TERM, then KILL if it has not gone within 5 s.
stop() {
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

# ---------------------------------------------------------------------------------------------
step "Building (Release) in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESPRA_TESTS=OFF -DVESPRA_BENCH=OFF \
    >/dev/null
cmake --build "$build"
rm -rf "$out"
mkdir -p "$out"

# ---------------------------------------------------------------------------------------------
step "cmake --install under a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$out/cmake-install.log"
[ -x "$prefix/lib/vespra/vespra" ] || fail "cmake --install: no lib/vespra/vespra"
[ -f "$prefix/lib/vespra/vespra.avi" ] || fail "cmake --install: no clip beside the executable"
[ -L "$prefix/bin/vespra" ] || fail "cmake --install: bin/vespra is not a symbolic link"
[ "$(readlink "$prefix/bin/vespra")" = ../lib/vespra/vespra ] ||
    fail "cmake --install: bin/vespra points to $(readlink "$prefix/bin/vespra")"
[ "$prefix/bin/vespra" -ef "$prefix/lib/vespra/vespra" ] || fail "cmake --install: dangling link"
for path in "${expected_files[@]}"; do
    [ -e "$prefix/${path#/usr/}" ] || fail "cmake --install: no ${path#/usr/}"
done
ok "executable, clip, link, desktop entry, icons and manual page under the prefix"

# ---------------------------------------------------------------------------------------------
step "Making the package"
rm -f "$build"/vespra_*.deb
(cd "$build" && cpack -G DEB) >"$out/cpack.log" || {
    cat "$out/cpack.log" >&2
    fail "cpack"
}
debs=("$build"/vespra_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "cpack wrote no single vespra_*.deb"; fi
deb=$(realpath "${debs[0]}")
echo "   $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --info "$deb" >"$out/package-info.txt"
dpkg-deb --contents "$deb" >"$out/package-contents.txt"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vespra ] || fail "package name $(field Package)"
version=$(sed -n 's/^project(Vespra VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
case "$(field Version)" in "$version" | "$version"-*) ;; *) fail "version $(field Version), project $version" ;; esac
case "$(field Maintainer)" in *@example.org*) ;; *) fail "maintainer $(field Maintainer)" ;; esac
depends=$(field Depends)
for want in libqt6core6 libqt6gui6 libqt6widgets6 'adwaita-icon-theme | hicolor-icon-theme' \
    'fonts-wqy-microhei | fonts-noto-cjk' shared-mime-info; do
    case ", $depends," in *", $want"[,\ ]*) ;; *) fail "Depends lacks $want: $depends" ;; esac
done
case "$(field Recommends)" in *xdg-utils*) ;; *) fail "Recommends lacks xdg-utils" ;; esac
ok "Package vespra $(field Version), Depends: $depends"
ok "Recommends: $(field Recommends)"

# The package's changelog speaks of the version the package has.
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/vespra/changelog.Debian.gz |
    gunzip | sed -n '1s/^vespra (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$(field Version)" ] ||
    fail "changelog.Debian.gz starts at version $changelog_version, the package is $(field Version)"
ok "changelog.Debian.gz starts at $changelog_version"

# The Chinese manual page: in the package where man looks under a zh_CN locale, in Chinese, and
# laid out by man without a warning (Chinese lines have no spaces to break at).
zh_man=./usr/share/man/zh_CN/man1/vespra.1.gz
grep -q " $zh_man\$" "$out/package-contents.txt" || fail "the package holds no ${zh_man#.}"
dpkg-deb --fsys-tarfile "$deb" | tar -xO "$zh_man" >"$scratch/vespra.zh_CN.1.gz"
LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$scratch/vespra.zh_CN.1.gz" \
    >"$out/man-zh_CN.txt" 2>"$out/man-zh_CN.log" || fail "man cannot show ${zh_man#.}"
[ ! -s "$out/man-zh_CN.log" ] || fail "man warns about ${zh_man#.}: $(cat "$out/man-zh_CN.log")"
grep -q '^名称' "$out/man-zh_CN.txt" && grep -q 'vespra - 按名称查找文件' "$out/man-zh_CN.txt" ||
    fail "${zh_man#.} is not the Chinese manual page (see $out/man-zh_CN.txt)"
ok "the Chinese manual page ${zh_man#.}, shown by man without a warning"

# ---------------------------------------------------------------------------------------------
step "lintian"
# lintian refuses to run as root unless told that it may.
lintian_args=(--fail-on error,warning --display-info)
if [ "$(id -u)" -eq 0 ]; then lintian_args+=(--allow-root); fi
lintian "${lintian_args[@]}" "$deb" >"$out/lintian.log" 2>&1 || {
    cat "$out/lintian.log" >&2
    fail "lintian reports errors or warnings"
}
if [ -s "$out/lintian.log" ]; then sed 's/^/     | /' "$out/lintian.log"; fi
ok "lintian: no error, no warning"

# ---------------------------------------------------------------------------------------------
step "Installing with apt-get"
if installed; then
    echo "   an earlier vespra is installed: removing it first"
    apt_get remove vespra >/dev/null
fi
# apt's download sandbox cannot read a package in a private folder; a world-readable copy it can.
chmod 755 "$scratch"
cp "$deb" "$scratch/"
chmod 644 "$scratch/$(basename "$deb")"
we_installed=yes
apt_get install "$scratch/$(basename "$deb")" >"$out/apt-install.log" 2>&1 || {
    cat "$out/apt-install.log" >&2
    fail "apt-get install"
}
installed || fail "dpkg does not list vespra as installed"
ok "installed"

# ---------------------------------------------------------------------------------------------
step "Checking the installed files"
dpkg -L vespra | sort >"$out/installed-paths.txt"
listed_files=()
listed_dirs=()
while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        listed_dirs+=("$path")
    else
        listed_files+=("$path")
    fi
done <"$out/installed-paths.txt"
diff <(printf '%s\n' "${expected_files[@]}" | sort) <(printf '%s\n' "${listed_files[@]}" | sort) ||
    fail "the package holds other files than expected (< expected, > in the package)"
for path in "${expected_files[@]}"; do
    [ -e "$path" ] || fail "missing $path"
done
ok "the package holds exactly the ${#expected_files[@]} expected files"

[ -x $prog_dir/vespra ] || fail "$prog_dir/vespra is not executable"
[ "$(head -c 4 $prog_dir/vespra | od -An -c | tr -d ' ')" = '177ELF' ] || fail "not an ELF file"
[ "$(head -c 4 "$prog_dir/vespra.avi")" = RIFF ] ||
    fail "$prog_dir/vespra.avi is no RIFF file"
[ "$(head -c 12 "$prog_dir/vespra.avi" | tail -c 4)" = 'AVI ' ] || fail "$prog_dir/vespra.avi is no AVI clip"
ok "the executable and the clip vespra.avi beside it in $prog_dir"
[ -L /usr/bin/vespra ] || fail "/usr/bin/vespra is not a symbolic link"
[ "$(readlink /usr/bin/vespra)" = ../lib/vespra/vespra ] ||
    fail "/usr/bin/vespra is not the relative link ../lib/vespra/vespra"
[ /usr/bin/vespra -ef $prog_dir/vespra ] || fail "/usr/bin/vespra does not lead to the executable"
ok "/usr/bin/vespra -> ../lib/vespra/vespra"

desktop=/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
[ "$(key Icon)" = vespra ] || fail "Icon=$(key Icon)"
[ "$(key Terminal)" = false ] || fail "Terminal=$(key Terminal)"
[ "$(key Type)" = Application ] || fail "Type=$(key Type)"
[ "$(key 'Name\[zh_CN\]')" != "" ] || fail "no Name[zh_CN]"
# The command line of the entry, without the field codes a launcher would fill in.
exec_line=$(key Exec | sed 's/ *%[fFuUdDnNickvm]//g')
read -r -a exec_argv <<<"$exec_line"
exec_prog=${exec_argv[0]}
[ "$(command -v "$exec_prog")" = /usr/bin/vespra ] || fail "Exec=$exec_line does not find /usr/bin/vespra"
wm_class=$(key StartupWMClass)
[ -n "$wm_class" ] || fail "no StartupWMClass"
ok "desktop entry valid: Exec=$exec_line Icon=vespra StartupWMClass=$wm_class"

metainfo=/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$out/appstream.log" 2>&1 || {
    cat "$out/appstream.log" >&2
    fail "appstreamcli validate rejects $metainfo"
}
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
ok "AppStream metadata valid, launching $app_id.desktop"

# What a software centre shows: the Chinese summary under a zh_CN locale, the English one else.
# The tool's own cache stays in the scratch folder.
summary() {
    env LANG="$1" LC_ALL="$1" appstreamcli get --no-cache --cachepath "$scratch/appstream-cache" \
        "$app_id" 2>"$out/appstream-get-$1.log" | tee "$out/appstream-get-$1.txt" |
        sed -n '3{s/^[^:]*: *//;p}'
}
zh_summary=按名称和通配符查找文件
en_summary="Find files by name with wildcard patterns"
got=$(summary zh_CN.UTF-8)
[ "$got" = "$zh_summary" ] || fail "appstreamcli get under zh_CN shows the summary \"$got\", not \"$zh_summary\""
got=$(summary C.UTF-8)
[ "$got" = "$en_summary" ] || fail "appstreamcli get under C shows the summary \"$got\""
ok "appstreamcli get: \"$zh_summary\" under zh_CN, \"$en_summary\" under C"

for s in "${sizes[@]}"; do
    png=/usr/share/icons/hicolor/${s}x${s}/apps/vespra.png
    got=$(/usr/bin/identify -format '%m %wx%h' "$png")
    [ "$got" = "PNG ${s}x${s}" ] || fail "$png is $got"
done
grep -q '<svg ' /usr/share/icons/hicolor/scalable/apps/vespra.svg ||
    fail "the scalable icon is no SVG picture"
ok "icons ${sizes[*]} and scalable in the hicolor theme"
gzip -t /usr/share/man/man1/vespra.1.gz || fail "the manual page is no gzip file"
ok "manual page"
[ "$(LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 man -w vespra)" = /usr/share/man/zh_CN/man1/vespra.1.gz ] ||
    fail "man under zh_CN does not find /usr/share/man/zh_CN/man1/vespra.1.gz"
[ "$(LANG=C.UTF-8 LC_ALL=C.UTF-8 man -w vespra)" = /usr/share/man/man1/vespra.1.gz ] ||
    fail "man under C does not find /usr/share/man/man1/vespra.1.gz"
ok "man vespra: the Chinese page under zh_CN, the English one else"

# ---------------------------------------------------------------------------------------------
step "Starting the installed program on a virtual X display"
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp -noreset 4>"$scratch/display" \
    >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start (see $out/xvfb.log)"
    sleep 0.1
done
[ -s "$scratch/display" ] || fail "Xvfb gave no display number"
display=:$(head -n 1 "$scratch/display")
echo "   display $display"

# A fresh home, so that anything the program writes shows; a clean environment as a desktop
# session would give it (the platform is the X display, whatever the caller's shell says).
home=$scratch/home
mkdir -p "$home" "$scratch/run"
chmod 700 "$scratch/run"
launch_env=(env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$(id -un)"
    DISPLAY="$display" XDG_RUNTIME_DIR="$scratch/run" LANG=C.UTF-8)
# The program runs under strace, which records the files it opens: that is how this script sees
# that the clip is found beside the executable when the program is started through the link.
# It gets a session bus of its own, as a desktop session gives one: without a bus, libdbus would
# start one by X11 autolaunch (where dbus-x11 is installed) and write its address into the home
# folder, which the check of the home folder below would take for the program's.
# What the bus says goes to its own log, what the program says to the program's.
"${launch_env[@]}" dbus-run-session -- sh -c 'exec "$@" >"$0" 2>&1' "$out/program.log" \
    strace -f -z -qq -e trace=%file -o "$out/strace.log" "${exec_argv[@]}" >"$out/bus.log" 2>&1 &
trace_pid=$!

# The top-level window: titled Vespra and carrying a WM_CLASS (Qt's client-leader window has the
# title too, but no class).
window=
for _ in $(seq 150); do
    window=$(xwininfo -display "$display" -root -tree 2>/dev/null |
        sed -n 's/^ *\(0x[0-9a-f]*\) "Vespra": ("[^"]*" "[^"]*").*/\1/p' | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$trace_pid" 2>/dev/null || {
        cat "$out/program.log" >&2
        fail "the program ended before its window appeared"
    }
    sleep 0.1
done
[ -n "$window" ] || fail "no window named Vespra within 15 s"
prog_pid=$(xprop -display "$display" -id "$window" _NET_WM_PID | sed -n 's/.* = \([0-9]*\)$/\1/p')
[ -n "$prog_pid" ] || fail "the window carries no _NET_WM_PID"
ok "window $window of process $prog_pid"
bus=$(tr '\0' '\n' <"/proc/$prog_pid/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
[ -n "$bus" ] || fail "the program runs without a session bus of its own"
ok "a session bus of its own: $bus"

# Give it a moment to paint, then take the screenshot.
sleep 2
xwininfo -display "$display" -root -tree >"$out/windows.txt"
xwd -display "$display" -root -silent | /usr/bin/convert xwd:- png:"$out/screenshot.png"
geometry=$(xwininfo -display "$display" -id "$window" |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
         /Width:/ {w=$NF} /Height:/ {h=$NF} END {printf "%dx%d+%d+%d", w, h, x, y}')
colours=$(/usr/bin/convert "$out/screenshot.png" -crop "$geometry" +repage -format '%k' info:)
[ "$colours" -gt 16 ] || fail "the window ($geometry) shows only $colours colours: nothing painted"
ok "screenshot $out/screenshot.png; the window $geometry shows $colours colours"

class=$(xprop -display "$display" -id "$window" WM_CLASS | sed -n 's/.* = "\(.*\)", "\(.*\)"$/\2/p')
[ "$class" = "$wm_class" ] || fail "WM_CLASS class is \"$class\", the desktop entry says \"$wm_class\""
ok "WM_CLASS $(xprop -display "$display" -id "$window" WM_CLASS | sed 's/.* = //') matches StartupWMClass"
xprop -display "$display" -id "$window" _NET_WM_ICON | head -c 200 | grep -q 'Icon (' ||
    fail "the window has no icon"
ok "the window has an icon"

# The clip: looked up and opened at its installed place, although the program ran as /usr/bin/vespra.
grep -q "\"$prog_dir/vespra.avi\"" "$out/strace.log" ||
    fail "the program never looked for $prog_dir/vespra.avi (see $out/strace.log)"
grep -E "open(at)?\(.*\"$prog_dir/vespra.avi\".*\) = [0-9]+$" "$out/strace.log" >/dev/null ||
    fail "the program did not open $prog_dir/vespra.avi"
ok "the program found and opened $prog_dir/vespra.avi"

stop "$prog_pid"
for _ in $(seq 50); do # strace ends with the program it traces, and the bus with strace
    kill -0 "$trace_pid" 2>/dev/null || break
    sleep 0.1
done
stop "$trace_pid"
wait "$trace_pid" 2>/dev/null || true
prog_pid=
trace_pid=
if [ -s "$out/program.log" ]; then
    echo "   the program said:"
    sed 's/^/     | /' "$out/program.log"
fi
written=$(cd "$home" && find . -type f ! -path './.cache/*' | sort)
[ -z "$written" ] || fail "the program wrote files into its home folder: $written"
ok "nothing written into the home folder (caches aside)"
stop "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=

# ---------------------------------------------------------------------------------------------
step "Removing the package"
apt_get remove vespra >"$out/apt-remove.log" 2>&1 || {
    cat "$out/apt-remove.log" >&2
    fail "apt-get remove"
}
we_installed=
status=$(dpkg-query -W -f='${db:Status-Abbrev}' vespra 2>/dev/null || true)
case "$status" in "" | un*) ;; *) fail "dpkg still knows vespra as \"$status\"" ;; esac
left=()
for path in "${listed_files[@]}"; do
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
# A folder stays only when another package owns it too.
for path in "${listed_dirs[@]}"; do
    if [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then left+=("$path/"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
ok "removed; nothing of it left"

printf '\ntest-package: all checks passed\n'
