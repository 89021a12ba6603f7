#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build, the tests and the
# tool need, when any is missing. Runs as root, or through sudo.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl1-mesa-dev libjpeg62-turbo-dev libpcsclite-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # the window's font, in place of one Linux does not have
    fonts-liberation
    # tests and the run command: a virtual display, a driver for it and
    # screenshots of it, a PC/SC service with a virtual reader
    xvfb xauth xdotool x11-utils x11-apps netpbm libx11-dev pcscd vsmartcard-vpcd
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
