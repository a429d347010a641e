#!/usr/bin/env bash
# The program as a process, against signals and a save that cannot be made:
# - SIGTERM followed at once by SIGHUP (a logout) keeps the exit save; SIGPIPE is ignored;
# - the first bring-up's messages reach standard error with a time stamp;
# - an exit save that fails (read-only settings.cfg) is reported and ends with status 1;
# - a FIFO named clockregistry.csv neither hangs the program nor keeps the board from coming up.
# usage: signals_test.sh PRBSGEN_BINARY CLOCKREGISTRY_CSV
set -uo pipefail
bin="$1"
csv="$2"
source "$(dirname "$0")/../support/process.sh"
cd "$work" || exit 1
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work"

# Starts the program in a new folder $1 with a settings.cfg holding FREQUENCY $2 (and mode $3)
# and the shipped clockregistry.csv (a FIFO of that name when $4 is "fifo"),
# and waits (at most 20 s) until the bring-up has written the synthesizer (its reset word on
# chip select 10 in the trace).
start() {
  mkdir "$work/$1" && cd "$work/$1" || exit 1
  if [ "${4:-}" = fifo ]; then mkfifo clockregistry.csv; else cp "$csv" clockregistry.csv; fi
  printf 'ZORV_KELDOR_C/D V%s\nFREQUENCY %s\n' "$version" "$2" > settings.cfg
  chmod "${3:-0644}" settings.cfg
  "$bin" --simulate --trace trace.log > out.log 2> err.log &
  pid=$!
  for _ in $(seq 1 400); do
    grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' trace.log 2>/dev/null && break
    running || break
    sleep 0.05
  done
  check "$1: bring-up traced" grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' trace.log
}

running() {  # the program has not ended (a child that ended stays a zombie until waited for)
  [ -e "/proc/$pid" ] && ! grep -q '^[0-9]* (.*) Z ' "/proc/$pid/stat" 2>/dev/null
}

stop() {  # stop SIGNAL...: sends the signals at once, waits (at most 20 s), status in rc
  for s in "$@"; do kill -s "$s" "$pid"; done
  for _ in $(seq 1 400); do running || break; sleep 0.05; done
  if running; then
    echo "the program did not end within 20 s of SIG$*"
    kill -KILL "$pid"
  fi
  wait "$pid"
  rc=$?
  pid=""
}

start logout 12.3450
kill -s PIPE "$pid"
sleep 0.2
check "SIGPIPE ignored" running
stop TERM HUP
check "SIGTERM+SIGHUP end the program normally" test "$rc" -eq 0
check "SIGTERM+SIGHUP saved the settings" grep -qx 'FREQUENCY 12.3450' settings.cfg
check "saved all thirteen entries" test "$(wc -l < settings.cfg)" -eq 14
check "bring-up messages on stderr with a time stamp" \
  grep -qE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} prbsgen\.log: f: 12\.345000$' err.log

start hangup 3.2100
stop HUP
check "SIGHUP alone ends the program normally" test "$rc" -eq 0
check "SIGHUP saved the settings" grep -qx 'FREQUENCY 3.2100' settings.cfg

start readonly 7.0000 0444
stop TERM
check "failed exit save ends with status 1" test "$rc" -eq 1
check "failed exit save reported on stderr" grep -q 'error: settings not saved at exit' err.log
check "read-only settings left as they were" test "$(wc -l < settings.cfg)" -eq 2

start fifo 5.0000 0644 fifo
# The message follows the reset word on the bus; under load it may reach the log a little later.
for _ in $(seq 1 200); do
  grep -q 'Using the built-in register image' err.log && break
  sleep 0.05
done
check "FIFO register image: the built-in one is used" grep -q 'Using the built-in register image' err.log
stop TERM
check "FIFO register image: SIGTERM ends the program normally" test "$rc" -eq 0
check "FIFO register image: settings saved" grep -qx 'FREQUENCY 5.0000' settings.cfg

report
