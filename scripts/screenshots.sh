#!/usr/bin/env bash
# Pictures of the four panels, headless panels and the running program on a simulated board,
# taken under Xvfb (a real X server, so fonts and styles are those a person sees). Look at them.
#   scripts/screenshots.sh [OUT_DIR]     default OUT_DIR: build/shots
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" --test
"$top/scripts/build.sh" -DPRBS_TESTS=ON >/dev/null
build="${BUILD_DIR:-$top/build}"
out="$(realpath -m "${1:-$build/shots}")"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/data/clockregistry.csv" "$work/"
cd "$work"
# The test entry point would pick the offscreen platform; Xvfb's display is wanted here.
PRBS_SHOT_DIR="$out" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/prbs_shots"
ls -1 "$out"/*.png
