#!/usr/bin/env bash
# Rewrites the golden traces (tests/board/golden/*.txt) from what the program sends now.
# Only for a deliberate change of the traffic: review `git diff tests/board/golden` before
# committing, since every byte that changes there changes on a real board too.
#   scripts/update-golden.sh [build folder]     (default: build/)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
cmake --build "$build" -j2 --target test_board
QT_QPA_PLATFORM=offscreen PRBS_UPDATE_GOLDEN=1 "$build/test_board" --gtest_filter='GoldenTrace*'
git -C "$top" status --short tests/board/golden
