#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12, and only what is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
    fonts-wqy-microhei qt6-translations-l10n adwaita-icon-theme hicolor-icon-theme shared-mime-info locales
    xvfb xauth x11-apps x11-utils imagemagick xdotool desktop-file-utils librsvg2-bin strace
    lintian appstream qt6ct
    dpkg-dev libicu-dev bc qt6-base-private-dev btrfs-progs libxcb1-dev
    fuse3 libfuse3-dev
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The tests format numbers and dates under a full-stop and a comma locale.
for loc in en_US de_DE zh_CN; do
    if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
        as_root localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
    fi
done
