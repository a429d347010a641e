#!/usr/bin/env bash
# Configures (once) and builds prbsgen in BUILD_DIR (default: build/). Extra arguments go to
# the first cmake configure.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" "$@"
fi
cmake --build "$build" -j"$(nproc)"
