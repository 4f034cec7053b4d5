#!/usr/bin/env bash
# Makes the pictures of the documentation: docs/main-window.png (the main window at the size it
# opens with), docs/about-window.png (the About window open over it) and docs/folder-dialog.png
# (the folder dialog open over it, on a made-up home folder and drives), under a Chinese locale;
# and the same three again in a dark theme (docs/*-dark.png), set as a desktop sets it: qt6ct's
# dark colour scheme on the Fusion style. The program runs on a virtual X server without a window
# manager, so the pictures show the windows' client areas.
# Needs: Xvfb (xvfb-run), xdotool, xwd (x11-apps), ImageMagick and qt6ct.
#
#   docs/make-screenshots.sh [BUILD_DIR]     (default: build/ beside docs/)
set -euo pipefail

docs=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$docs")
build=${1:-$root/build}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target vespra vespra_folder_dialog_shot

for tool in xvfb-run xdotool xwd; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "missing: ImageMagick ($convert)" >&2; exit 1; }
[ -f /usr/share/qt6ct/colors/darker.conf ] || { echo "missing: qt6ct" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What runs inside the virtual server.
cat >"$work/shoot.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
exe=$1 out=$2 work=$3 convert=$4 shot=$5 theme=$6
export HOME="$work/home" XDG_CONFIG_HOME="$work/config-$theme" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
suffix=
if [ "$theme" = dark ]; then
    suffix=-dark
    mkdir -p "$XDG_CONFIG_HOME/qt6ct"
    printf '%s\n' '[Appearance]' 'color_scheme_path=/usr/share/qt6ct/colors/darker.conf' \
        'custom_palette=true' 'style=Fusion' 'icon_theme=Adwaita' >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf"
    export QT_QPA_PLATFORMTHEME=qt6ct
fi

"$exe" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

main=$(xdotool search --sync --onlyvisible --name '^Vespra$' | head -n 1)
sleep 1 # let it paint
eval "$(xdotool getwindowgeometry --shell "$main")"
mx=$X my=$Y mw=$WIDTH mh=$HEIGHT

xwd -id "$main" -silent >"$work/main.xwd"
"$convert" "xwd:$work/main.xwd" "png:$out/main-window$suffix.png"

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
    -composite "png:$out/about-window$suffix.png"

kill "$pid"
wait "$pid" 2>/dev/null || true

# The folder dialog, on a home folder of a few everyday folders and two drives of a made-up mount
# table; the home folder opened and its first folder selected with the keys a user presses.
for folder in 文档 图片 下载 音乐 视频 桌面 "报告 2026"; do mkdir -p "$HOME/$folder"; done
mkdir -p "$work/sys"
printf '%s\n' '22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw' \
    '35 22 8:17 / /media/backup rw,relatime - ext4 /dev/sdb1 rw' >"$work/mountinfo"
"$shot" "$work/mountinfo" "$work/sys" &
pid=$!
main=$(xdotool search --sync --onlyvisible --name '^Vespra$' | head -n 1)
dialog=$(xdotool search --sync --onlyvisible --name '^选定开始进行搜索的文件夹。$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$main")"
mx=$X my=$Y mw=$WIDTH mh=$HEIGHT
xdotool windowfocus --sync "$dialog" key Down Right Down
xdotool mousemove --sync $((mx + 10)) $((my + 5))
sleep 1
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xwd -id "$main" -silent >"$work/main.xwd"
xwd -id "$dialog" -silent >"$work/dialog.xwd"
# The dialog reaches past the main window: both laid on a clear canvas that holds them.
left=$((X < mx ? X : mx)) top=$((Y < my ? Y : my))
right=$((X + WIDTH > mx + mw ? X + WIDTH : mx + mw))
bottom=$((Y + HEIGHT > my + mh ? Y + HEIGHT : my + mh))
"$convert" -size "$((right - left))x$((bottom - top))" xc:none \
    "xwd:$work/main.xwd" -geometry "+$((mx - left))+$((my - top))" -composite \
    "xwd:$work/dialog.xwd" -geometry "+$((X - left))+$((Y - top))" -composite \
    "png:$out/folder-dialog$suffix.png"
kill "$pid"
wait "$pid" 2>/dev/null || true
EOF
chmod +x "$work/shoot.sh"

for theme in light dark; do
    xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp" \
        "$work/shoot.sh" "$build/app/vespra" "$docs" "$work" "$convert" \
        "$build/tools/vespra_folder_dialog_shot" "$theme"
done
echo "wrote $docs/main-window.png, $docs/about-window.png and $docs/folder-dialog.png," \
    "and each again as *-dark.png"
