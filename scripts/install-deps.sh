#!/usr/bin/env bash
# Installs the Debian packages prbsgen needs; does nothing when they are all present.
#   scripts/install-deps.sh           what building and running the program takes (run.sh)
#   scripts/install-deps.sh --test    also what the tests, benchmarks, the USB emulator, the
#                                     lint checks and the package checks take (test.sh, CI)
set -euo pipefail

# Building and running: compiler, Qt (Qt SVG only at build time, to render the window icon),
# libftdi1 and libusb; for the LAN interfaces, libtirpc (VXI-11's RPC and XDR), the Avahi
# client (mDNS), libmicrohttpd (the web page) and the plotting script the page serves;
# python3-markdown renders the user guide (docs/guide.md) as HTML at build time.
packages=(build-essential cmake pkg-config qt6-base-dev qt6-charts-dev qt6-svg-dev libgl-dev
          libftdi1-dev libusb-1.0-0-dev libtirpc-dev libavahi-client-dev libmicrohttpd-dev
          libjs-chart.js python3-markdown)
# Tests and checks: GoogleTest and Google Benchmark, a virtual screen for the window tests,
# formatting and static analysis, pyvisa and pymeasure for the remote-control tests, the locale sources the
# decimal-comma tests compile, and the validators of the package (desktop entry, AppStream
# metainfo, lintian, systemd-analyze for the unit), and libxcb for the start-up benchmark, which
# watches the X server for the window. The LAN tests start their own portmapper, system bus and
# Avahi daemon in private namespaces and drive them with the clients a lab has (lxi-tools,
# avahi-utils, pyvisa-py); the web page is tried in headless Chromium through Selenium and
# scraped by a real Prometheus.
test_packages=(libgtest-dev libbenchmark-dev xvfb xauth clang-format clang-tidy
               python3 python3-pyvisa python3-pyvisa-py python3-pymeasure locales
               desktop-file-utils appstream lintian systemd libxcb1-dev
               rpcbind dbus avahi-daemon avahi-utils lxi-tools util-linux iproute2
               chromium chromium-driver python3-selenium prometheus)

case "${1:-}" in
  "") ;;
  --test) packages+=("${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh [--test]" >&2; exit 2 ;;
esac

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
