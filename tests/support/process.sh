# Sourced by the tests that run the program as a process (after `set -uo pipefail`):
# - work: a scratch folder, removed on exit; desktop_screen: the offscreen platform with a
#   desktop-sized screen, for QT_QPA_PLATFORM;
# - pid: the program under test while it runs; whatever it holds on exit is killed, so a
#   failing test never leaves the program behind;
# - check NAME COMMAND...: counts a pass, or names the failure;
# - report [LABEL]: prints the counts; fails after any failed check;
# - running: the program ($pid) has not ended;
# - wait_for FILE PATTERN: until the pattern is in the file, at most $patience s, while the
#   program runs;
# - version: the program's version, from its one home (project() in CMakeLists.txt);
# - patience, tries: how long one wait for the program may last, in seconds and in 50 ms
#   polls. A wait ends as soon as what it waits for happens, so the bound costs nothing when
#   all is well; the sanitizer builds, whose program runs many times slower, raise it through
#   PRBS_TEST_PATIENCE.
version="$(sed -n 's/^project(prbsgen VERSION \([0-9.]*\).*/\1/p' \
  "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")"
patience="${PRBS_TEST_PATIENCE:-20}"
tries=$((patience * 20))
work="$(mktemp -d)"
# The offscreen platform's screen is 800 x 600 unless told otherwise: the program's window gets
# a desktop's 1280 x 1024 (export QT_QPA_PLATFORM="$desktop_screen").
printf '{"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}\n' > "$work/screen.json"
desktop_screen="offscreen:configfile=$work/screen.json"
pid=""
passed=0
failed=0

process_cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap process_cleanup EXIT

check() {  # check NAME COMMAND...
  if "${@:2}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}

report() {  # report [LABEL]
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

running() {  # a child that ended stays a zombie until waited for: that counts as ended
  [ -e "/proc/$pid" ] && ! grep -q '^[0-9]* (.*) Z ' "/proc/$pid/stat" 2>/dev/null
}

wait_for() {  # wait_for FILE PATTERN
  for _ in $(seq 1 "$tries"); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    running || return 1
    sleep 0.05
  done
  return 1
}
