#!/usr/bin/env bash
# Makes the pictures of the documentation: docs/main-window.png (the main window at the size it
# opens with) and docs/about-window.png (the About window open over it), under a Chinese locale.
# The program runs on a virtual X server without a window manager, so the pictures show the
# windows' client areas.
# Needs: Xvfb (xvfb-run), xdotool, xwd (x11-apps) and ImageMagick.
#
#   docs/make-screenshots.sh [BUILD_DIR]     (default: build/ beside docs/)
set -euo pipefail

docs=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$docs")
build=${1:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target vespra

for tool in xvfb-run xdotool xwd; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "missing: ImageMagick ($convert)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What runs inside the virtual server.
cat >"$work/shoot.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
exe=$1 out=$2 work=$3 convert=$4
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$exe" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

main=$(xdotool search --sync --onlyvisible --name '^Vespra$' | head -n 1)
sleep 1 # let it paint
eval "$(xdotool getwindowgeometry --shell "$main")"
mx=$X my=$Y mw=$WIDTH mh=$HEIGHT

xwd -id "$main" -silent >"$work/main.xwd"
"$convert" "xwd:$work/main.xwd" "png:$out/main-window.png"

# The About button: 1200 x 350 twips, its right edge 100 twips inside the client area's, its top
# at 860; 15 twips a pixel.
xdotool mousemove --sync $((mx + mw - 87 + 40)) $((my + 57 + 12)) click 1
about=$(xdotool search --sync --onlyvisible --name '^关于 Vespra\.\.\.$' | head -n 1)
xdotool mousemove --sync $((mx + 10)) $((my + mh - 5)) # the pointer off the pictures' subject
sleep 1
eval "$(xdotool getwindowgeometry --shell "$about")"
# Each window is taken by itself (a window of another depth reads black from the root window)
# and the About window is laid over the main window where it stands on the screen.
xwd -id "$main" -silent >"$work/main.xwd"
xwd -id "$about" -silent >"$work/about.xwd"
"$convert" "xwd:$work/main.xwd" "xwd:$work/about.xwd" -geometry "+$((X - mx))+$((Y - my))" \
    -composite "png:$out/about-window.png"

kill "$pid"
wait "$pid" 2>/dev/null || true
EOF
chmod +x "$work/shoot.sh"

xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp" \
    "$work/shoot.sh" "$build/app/vespra" "$docs" "$work" "$convert"
echo "wrote $docs/main-window.png and $docs/about-window.png"
