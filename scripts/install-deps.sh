#!/usr/bin/env bash
# Installs the Debian packages Cindervale needs to build, test and run (clang-14 and its
# libFuzzer runtime, libclang-rt-14-dev, for the fuzz targets; man-db, desktop-file-utils and
# shared-mime-info for the checks of the manual pages and the desktop entry, dpkg-dev for the
# Debian package's dependencies). Safe to run again:
# it installs only what is missing. Pass --with-spreadsheet to add LibreOffice Calc, which the
# program's start-up check looks for.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    zlib1g-dev libxlsxwriter-dev
    xvfb xauth x11-utils xdotool time
    fonts-liberation fontconfig
    clang-14 libclang-rt-14-dev clang-format-14
    man-db groff-base desktop-file-utils shared-mime-info dpkg-dev file
)
if [[ "${1:-}" == "--with-spreadsheet" ]]; then
    packages+=(libreoffice-calc)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
