#!/usr/bin/env bash
# Runs the program under the Orca screen reader on a virtual display and prints what Orca would
# have said: it searches a small tree, reads the status bar with Orca's own command (Orca+KP_Enter
# pressed twice) from the folder box and from 浏览..., then opens the result list's menu with
# Shift+F10. The summary should be spoken once as the search ends, and again by each command.
#
# Needs orca, speech-dispatcher, xvfb, xdotool and dbus (apt-get install orca speech-dispatcher
# xvfb xdotool dbus); speech goes to speech-dispatcher's dummy module, so nothing is heard. Not
# run by the test suite: it depends on Orca's timing and its messages.
#
#   scripts/check-screen-reader.sh [PROGRAM]      (default build/app/vespra)
#
# Prints Orca's SPEECH OUTPUT lines in order; the whole debug log is kept in the folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/app/vespra}")
for tool in orca speech-dispatcher Xvfb xdotool dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
echo "log and fixture in $work" >&2
mkdir -p "$work/home" "$work/config/speech-dispatcher" "$work/run" "$work/orca" "$work/tree/sub"
chmod 700 "$work/run"
for f in a.txt b.txt sub/c.txt sub/d.log; do : >"$work/tree/$f"; done
cat >"$work/config/speech-dispatcher/speechd.conf" <<'EOF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "libao"
EOF

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done

export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run
export LANG=zh_CN.UTF-8 LANGUAGE=zh_CN LC_ALL=zh_CN.UTF-8
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
export WORK=$work PROGRAM=$program
dbus-run-session -- bash -c '
    set -u
    orca --replace -u "$WORK/orca" --debug-file="$WORK/orca.log" >"$WORK/orca.out" 2>&1 &
    orca=$!
    sleep 6
    "$PROGRAM" >"$WORK/program.out" 2>&1 &
    program=$!
    sleep 3
    # No window manager: the window is given the input focus as one would give it.
    xdotool search --sync --name "^Vespra\$" windowfocus --sync
    sleep 1
    key() { xdotool key --clearmodifiers "$@"; sleep 1; }
    key alt+n
    xdotool type --delay 30 "*.txt"; sleep 0.5
    key alt+l
    xdotool type --delay 30 "$WORK/tree"; sleep 0.5
    key Return             # searches: the summary should be spoken here
    sleep 2
    # Orca+KP_Enter twice: Orca reads the status bar and names the default button.
    status() { xdotool key --clearmodifiers --delay 150 Insert+KP_Enter Insert+KP_Enter; sleep 2; }
    status
    key Tab Tab            # to 浏览...: the default button is still 开始查找
    status
    key Tab                # the result list
    key Down               # its first row
    key shift+F10          # the list menu, 打开 in it
    key Escape
    kill $program 2>/dev/null
    sleep 1
    kill $orca 2>/dev/null
    wait $orca 2>/dev/null
    true
'
speech=$(grep -a "SPEECH OUTPUT" "$work/orca.log") || { echo "Orca said nothing; see $work" >&2; exit 1; }
printf '%s\n' "$speech"
# The summary three times (as the search ends, and for each status-bar command), the default
# button twice as 开始查找 and never as another, and the menu's item once.
count() { printf '%s\n' "$speech" | grep -c -- "$1" || true; }
ok=true
[ "$(count '个文件被找到')" -ge 3 ] || { echo "the summary was not spoken three times" >&2; ok=false; }
[ "$(count '默认按钮为 开始查找')" -eq 2 ] || { echo "the default button was not 开始查找 twice" >&2; ok=false; }
[ "$(count '默认按钮为')" -eq 2 ] || { echo "another default button was named" >&2; ok=false; }
[ "$(count '打开(O)')" -ge 1 ] || { echo "the menu's 打开 was not spoken" >&2; ok=false; }
$ok && echo "screen reader check passed" >&2
$ok
