#!/usr/bin/env bash
# Two pictures of a search for the documentation, on a virtual X server: one while the search
# runs (the clip playing, the status bar on "搜索目录:") and one after it (rows with their icons,
# the summary), each in the light theme and in a dark one (*-dark.png, needs qt6ct).
# Usage: docs/make-search-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
bench=$(find "$build" -type f -name vespra_bench_window -perm -u+x | head -n 1)
clip=$(find "$build" -type f -name vespra.avi | head -n 1)
if [ -z "$bench" ]; then
    echo "vespra_bench_window is not built in $build" >&2
    exit 1
fi

work=$(mktemp -d -t vespra-shots.XXXXXX)
xvfb_pid=
cleanup() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# A few thousand files of everyday types in a small tree of project folders. The search is for
# the folder typed relative to where the program runs, so the pictures show no machine's paths.
tree=$work/资料
exts=(txt pdf png jpg html c h py sh mp3 zip tar.gz odt ods svg exe lnk ico md json xml log csv)
for p in $(seq 1 12); do
    for s in 源码 文档 图片 backup; do
        dir=$tree/project$p/$s
        mkdir -p "$dir"
        for i in $(seq 1 50); do
            ext=${exts[$(((p * 7 + i * 3 + ${#s}) % ${#exts[@]}))]}
            head -c $(((i * 977 + p * 131) % 40000)) /dev/zero >"$dir/file$i.$ext"
        done
    done
done
find "$tree" -exec touch -d '2026-03-14 09:26:53' {} +

# The server picks a free display and says which once it is ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
    if [ -s "$work/display" ]; then break; fi
    sleep 0.1
done
display=:$(head -n 1 "$work/display")

clip_args=()
if [ -n "$clip" ]; then clip_args=(--clip "$(dirname "$clip")"); fi
docs=$PWD/docs
# Light, then dark as a desktop sets it: qt6ct's dark colour scheme on the Fusion style.
mkdir -p "$work/config-dark/qt6ct"
printf '%s\n' '[Appearance]' 'color_scheme_path=/usr/share/qt6ct/colors/darker.conf' \
    'custom_palette=true' 'style=Fusion' 'icon_theme=Adwaita' >"$work/config-dark/qt6ct/qt6ct.conf"
for theme in light dark; do
    suffix= theme_env=(XDG_CONFIG_HOME="$work/config-light")
    if [ "$theme" = dark ]; then
        suffix=-dark theme_env=(XDG_CONFIG_HOME="$work/config-dark" QT_QPA_PLATFORMTHEME=qt6ct)
    fi
    # A bare X server names no icon theme; the desktop named here gives the usual one.
    (cd "$work" && env "${theme_env[@]}" DISPLAY=$display XDG_CURRENT_DESKTOP=GNOME QT_QPA_PLATFORM=xcb TZ=UTC \
        LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 "$bench" 资料 '*' --icons --size 820x520 "${clip_args[@]}" \
        --shot-mid "$docs/search-running$suffix.png" --shot-after "$docs/search-done$suffix.png" \
        >/dev/null) 2>&1 | grep -v XDG_RUNTIME_DIR || true
done
echo "wrote docs/search-running.png docs/search-done.png and each again as *-dark.png"
