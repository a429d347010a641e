#!/usr/bin/env bash
# Installs the Debian packages prbsgen needs to build, test, package and run (the SVG plugins
# draw the window icon; the desktop-entry and AppStream validators check the package); does
# nothing when they are all present.
set -euo pipefail

packages=(build-essential cmake pkg-config qt6-base-dev qt6-charts-dev libgl-dev libftdi1-dev
          libusb-1.0-0-dev libgtest-dev libbenchmark-dev xvfb xauth clang-format clang-tidy
          python3 python3-pyvisa python3-pyvisa-py locales
          libqt6svg6 desktop-file-utils appstream)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
