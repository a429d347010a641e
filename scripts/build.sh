#!/usr/bin/env bash
# Configures and builds prbsgen in BUILD_DIR (default: build/).
#   scripts/build.sh [--program] [CMAKE_ARGS...]
# The first run configures; CMAKE_ARGS given on a later run configure again with them (the
# rest of the cache stays). --program builds the program alone: no tests, benchmarks or USB
# emulator, and a first configuration without them, so their packages are not needed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
target=()
if [ "${1:-}" = "--program" ]; then
  shift
  target=(--target prbsgen)
  [ -f "$build/CMakeCache.txt" ] || set -- -DPRBS_TESTS=OFF -DPRBS_BENCH=OFF "$@"
fi
if [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S "$top" -B "$build" "$@"
fi
cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" "${target[@]}"
