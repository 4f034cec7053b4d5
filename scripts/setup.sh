#!/usr/bin/env bash
# Installs on Debian 12 what is missing, and only that:
#   scripts/setup.sh run    what building and running the program need (scripts/start.sh)
#   scripts/setup.sh test   that, and what the tests, benchmarks, package test and screenshots need,
#                           with the locales the tests format under (scripts/test.sh; the default)
set -euo pipefail

purpose=${1:-test}

# Building the program alone (no tests, no benchmarks) and running it: the compiler, Qt, ICU, the
# fonts and icons it shows, and xdg-open, which opens a found file.
run_packages=(
    build-essential cmake ninja-build
    qt6-base-dev libgl-dev libicu-dev
    fonts-wqy-microhei qt6-translations-l10n adwaita-icon-theme hicolor-icon-theme shared-mime-info
    xdg-utils
)
# Everything else: the test and benchmark libraries and the headers only the tests include; the
# tests' fixtures (locales, a virtual X server, a user-space and a btrfs file system); the
# package test's tools (a session bus of its own, man, lintian, AppStream); the screenshots' tools.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev qt6-base-private-dev libxcb1-dev pkg-config libfuse3-dev
    locales xvfb xauth x11-apps x11-utils xdotool fuse3 btrfs-progs strace bc
    dpkg-dev lintian appstream desktop-file-utils librsvg2-bin man-db dbus-daemon
    imagemagick qt6ct
)

case "$purpose" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
*)
    echo "usage: scripts/setup.sh [run|test]" >&2
    exit 2
    ;;
esac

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

# The tests format numbers and dates under a full-stop and a comma locale, and the Chinese one.
if [ "$purpose" = test ]; then
    for loc in en_US de_DE zh_CN; do
        if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
            as_root localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
        fi
    done
fi
