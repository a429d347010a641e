#!/usr/bin/env bash
# The checks CI runs besides the tests: includes only point down the levels (levels.sh),
# clang-format over every C++ file of the tree, and clang-tidy (the checks in .clang-tidy) over
# the program's sources.
#   scripts/lint.sh            both
#   scripts/lint.sh --format   formatting only (quick)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" --test
cd "$top"

"$top/scripts/levels.sh"

mapfile -t all < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#all[@]} files"
clang-format --dry-run -Werror "${all[@]}"
[ "${1:-}" = "--format" ] && exit 0

# clang-tidy reads the compile commands of a configured build (CMake writes them).
build="${BUILD_DIR:-$top/build}"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S "$top" -B "$build" >/dev/null
fi
mapfile -t sources < <(git ls-files '*.cpp' | grep -E '^(core|history|panel|usb|sim|spi|signal|clock|board|persist|remote|ui/qt|app)/')
echo "clang-tidy: ${#sources[@]} files"
printf '%s\n' "${sources[@]}" | xargs -P"$(nproc)" -n 4 clang-tidy -p "$build" --quiet
