#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through CTest.
#   scripts/test.sh           normal build (build/)
#   scripts/test.sh --asan    AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/)
#   scripts/test.sh --tsan    ThreadSanitizer build (build-tsan/); the whole suite runs, the
#                             threaded tests (drift, cross-thread reads, bus lock) among them
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" --test
mode="${1:-}"
exclude=()
case "$mode" in
  "") export BUILD_DIR="${BUILD_DIR:-$top/build}"; flags=(-DPRBS_WERROR=ON -DPRBS_TESTS=ON -DPRBS_BENCH=ON) ;;
  --asan) export BUILD_DIR="$top/build-asan"; flags=(-DPRBS_SANITIZE=ON -DPRBS_TESTS=ON -DPRBS_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  # The real file dialog starts Qt's own file-information thread, which is not built with
  # ThreadSanitizer and so reports races inside Qt; that one test is left to the other builds.
  --tsan) export BUILD_DIR="$top/build-tsan"; flags=(-DPRBS_TSAN=ON -DPRBS_TESTS=ON -DPRBS_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
          exclude=(-E "FileDialogTellsExistingFromNewFilesAndCancel") ;;
  *) echo "usage: scripts/test.sh [--asan|--tsan]" >&2; exit 2 ;;
esac
"$top/scripts/build.sh" "${flags[@]}"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp"
# The program runs many times slower under a sanitizer: the process tests wait longer for it.
[ -n "$mode" ] && export PRBS_TEST_PATIENCE=120
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 300 -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}" "${exclude[@]}"
