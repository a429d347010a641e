#!/usr/bin/env bash
# The program's words on standard error as a process: without a display it points to
# --headless; --headless without --scpi warns once that nothing can control it; a --serial that
# matches no board says so (and, simulating, names the simulated boards); the frequency plan's
# debug lines reach standard error only with --verbose, the start-up lines always.
# usage: messages_test.sh PRBSGEN_BINARY CLOCKREGISTRY_CSV
set -uo pipefail
bin="$1"
csv="$2"
source "$(dirname "$0")/../support/process.sh"
cd "$work" || exit 1
cp "$csv" clockregistry.csv
export QT_QPA_PLATFORM="$desktop_screen" XDG_RUNTIME_DIR="$work"

# Starts the program with the given options, waits for a line in its standard error, ends it.
run_until() {  # run_until PATTERN OPTIONS...
  local pattern="$1"
  shift
  rm -f err.txt
  "$bin" "$@" > out.txt 2> err.txt &
  pid=$!
  wait_for err.txt "$pattern"
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
}

env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$bin" --simulate > out.txt 2> err.txt
rc=$?
check "no display exits 1" test "$rc" -eq 1
check "no display points to --headless" grep -q -- 'run it with --headless' err.txt

run_until 'working folder' --headless --simulate
check "headless without --scpi warned" grep -q 'nothing can control the program' err.txt
check "warned once" test "$(grep -c 'nothing can control the program' err.txt)" -eq 1
check "start-up line by default" grep -q 'working folder' err.txt

run_until 'was found' --headless --simulate --scpi=127.0.0.1:0 --serial SN9999
check "no warning with --scpi" test "$(grep -c 'nothing can control' err.txt)" -eq 0
check "no board with that serial" grep -q 'No board with serial number SN9999 was found' err.txt
check "the simulated boards named" grep -q 'The simulated boards are SN0031 (--simulate, --simulate=C) and SN0032 (--simulate=D)' err.txt

# The bring-up plans the frequency: its lines go to standard error with --verbose only.
run_until 'prbsgen.log: Simplify' --headless --simulate --scpi=127.0.0.1:0 --verbose
check "verbose: the frequency plan" grep -q 'prbsgen.log: f: 10.000000' err.txt
"$bin" --headless --simulate --scpi=127.0.0.1:0 --trace trace.log > out.txt 2> err.txt &
pid=$!
# The synthesizer's reset word, then the words of the plan after it.
wait_for trace.log ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 '
wait_for err.txt 'working folder'
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
check "bring-up done" grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' trace.log
check "by default no plan lines" test "$(grep -c 'Simplify' err.txt)" -eq 0
check "start-up lines still there" grep -q 'working folder' err.txt
report "messages"
