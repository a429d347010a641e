#!/usr/bin/env bash
# The program as a process, against signals and a save that cannot be made:
# - SIGTERM followed at once by SIGHUP (a logout) keeps the exit save; SIGPIPE is ignored;
# - the first bring-up's messages reach standard error (--verbose) with a time stamp;
# - an exit save that fails (read-only settings.cfg) is reported and ends with status 1;
# - a FIFO named clockregistry.csv neither hangs the program nor keeps the board from coming up;
# - every other signal that would end a process (SIGUSR2, SIGALRM, SIGQUIT, the real-time ones,
#   ...) keeps the exit save too, and SIGUSR1 opens the trace file again (log rotation);
# - a trace that cannot be opened (a FIFO nobody reads) or written (a full disk) is told, and
#   the program runs on;
# - file names that are no UTF-8 are taken as the bytes given.
# usage: signals_test.sh PRBSGEN_BINARY CLOCKREGISTRY_CSV
set -uo pipefail
bin="$1"
csv="$2"
source "$(dirname "$0")/../support/process.sh"
cd "$work" || exit 1
export QT_QPA_PLATFORM="$desktop_screen" XDG_RUNTIME_DIR="$work"

# Starts the program in a new folder $1 with a settings.cfg holding FREQUENCY $2 (and mode $3)
# and the shipped clockregistry.csv (a FIFO of that name when $4 is "fifo"),
# and waits (at most $patience s) until the bring-up has written the synthesizer (its reset word on
# chip select 10 in the trace).
start() {
  mkdir "$work/$1" && cd "$work/$1" || exit 1
  if [ "${4:-}" = fifo ]; then mkfifo clockregistry.csv; else cp "$csv" clockregistry.csv; fi
  printf 'ZORV_KELDOR_C/D V%s\nFREQUENCY %s\n' "$version" "$2" > settings.cfg
  chmod "${3:-0644}" settings.cfg
  "$bin" --simulate --verbose --trace "$trace" "${extra[@]}" > out.log 2> err.log &
  pid=$!
  for _ in $(seq 1 "$tries"); do
    grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' "$trace" 2>/dev/null && break
    running || break
    sleep 0.05
  done
  check "$1: bring-up traced" grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' "$trace"
}
trace=trace.log
extra=()

stop() {  # stop SIGNAL...: sends the signals at once, waits (at most $patience s), status in rc
  for s in "$@"; do kill -s "$s" "$pid"; done
  local ended=0
  for _ in $(seq 1 "$tries"); do
    if ! running; then ended=1; break; fi
    sleep 0.05
  done
  # Decided by the loop alone: a second look could catch the process halfway through its end
  # (its main thread gone, another not yet) and see it otherwise.
  if [ "$ended" -eq 0 ]; then
    echo "the program did not end within $patience s of SIG$*"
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
for _ in $(seq 1 "$tries"); do
  grep -q 'Using the built-in register image' err.log && break
  sleep 0.05
done
check "FIFO register image: the built-in one is used" grep -q 'Using the built-in register image' err.log
stop TERM
check "FIFO register image: SIGTERM ends the program normally" test "$rc" -eq 0
check "FIFO register image: settings saved" grep -qx 'FREQUENCY 5.0000' settings.cfg

# Every catchable signal whose default ends a process is caught or ignored, but the faults a
# process raises on itself (ILL TRAP ABRT BUS FPE SEGV SYS), which keep their core dump.
start masks 1.0000
masks=$(( 0x$(sed -n 's/^SigCgt:\t//p' "/proc/$pid/status") |
          0x$(sed -n 's/^SigIgn:\t//p' "/proc/$pid/status") ))
uncaught=""
for n in $(seq 1 64); do
  case $n in 4 | 5 | 6 | 7 | 8 | 9 | 11 | 17 | 18 | 19 | 20 | 21 | 22 | 23 | 28 | 31 | 32 | 33) continue ;; esac
  (( (masks >> (n - 1)) & 1 )) || uncaught="$uncaught $n"
done
check "no signal ends the program unhandled (uncaught:${uncaught:- none})" test -z "$uncaught"
stop TERM

for sig in USR2 ALRM QUIT RTMIN+5; do
  name=${sig/+/_}
  start "$name" 2.5000
  stop "$sig"
  check "SIG$sig ends the program normally" test "$rc" -eq 0
  check "SIG$sig saved the settings" grep -qx 'FREQUENCY 2.5000' settings.cfg
done

# SIGUSR1: the trace moved away by a log rotation is started again under its name, and the
# program goes on (the remote change below is traced in the new file, and saved at the end).
extra=(--scpi=127.0.0.1:0)
start rotate 4.0000
mv trace.log trace.log.1
kill -s USR1 "$pid"
wait_for err.log 'SIGUSR1: trace file opened again'
check "SIGUSR1 told in the log" grep -q 'SIGUSR1: trace file opened again' err.log
check "SIGUSR1 did not end the program" running
port=$(sed -n 's/.*remote control listening on 127.0.0.1:\([0-9]*\).*/\1/p' err.log)
if [ -n "$port" ] && exec 3<> "/dev/tcp/127.0.0.1/$port"; then
  printf 'FREQ 6 GHZ\n*OPC?\n' >&3
  read -r -t 20 answer <&3
  exec 3>&-
fi
check "the remote command ran" test "${answer:-}" = "1"
check "SIGUSR1: a new trace file" test -s trace.log
check "SIGUSR1: older lines stay in the moved file" \
  grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' trace.log.1
stop TERM
check "after SIGUSR1, SIGTERM ends normally" test "$rc" -eq 0
check "after SIGUSR1, the remote change was saved" grep -qx 'FREQUENCY 6.0000' settings.cfg
extra=()

# Starts the program in a new folder $1 with a settings.cfg holding FREQUENCY $2 and the
# shipped clockregistry.csv, with the options that follow, and waits (at most $patience s) until the
# bring-up has told the frequency on standard error.
launch() {
  mkdir "$work/$1" && cd "$work/$1" || exit 1
  cp "$csv" clockregistry.csv
  printf 'ZORV_KELDOR_C/D V%s\nFREQUENCY %s\n' "$version" "$2" > settings.cfg
  "$bin" --simulate --verbose "${@:3}" > out.log 2> err.log &
  pid=$!
  wait_for err.log "prbsgen.log: f: ${2}00\$"
  check "$1: brought up" grep -q "prbsgen.log: f: ${2}00\$" err.log
}

# A trace on a FIFO that nobody reads: the start goes on without it, saying so, and the
# program still ends with its save.
mkfifo "$work/trace.fifo"
launch fifotrace 8.0000 --trace "$work/trace.fifo" --scpi=127.0.0.1:0
check "FIFO trace: the remote control port opened" grep -q 'remote control listening' err.log
check "FIFO trace: told" grep -q 'cannot open the trace file .*trace.fifo (it is a FIFO that no program reads); running without a trace' err.log
stop TERM
check "FIFO trace: SIGTERM ends normally" test "$rc" -eq 0
check "FIFO trace: settings saved" grep -qx 'FREQUENCY 8.0000' settings.cfg

# A trace on a full disk: told once, and the program runs on.
launch fulldisk 9.0000 --trace /dev/full
wait_for err.log 'No space left on device'
check "full disk: told" grep -q 'trace file /dev/full cannot be written (No space left on device)' err.log
sleep 0.5
check "full disk: told once" test "$(grep -c 'cannot be written' err.log)" -eq 1
check "full disk: the program runs on" running
stop TERM
check "full disk: SIGTERM ends normally" test "$rc" -eq 0
check "full disk: settings saved" grep -qx 'FREQUENCY 9.0000' settings.cfg

# Names that are no UTF-8: the folder and the trace are the very bytes given.
odd=$'\xFF\xFE'
mkdir "$work/$odd"
cp "$csv" "$work/$odd/clockregistry.csv"
printf 'ZORV_KELDOR_C/D V%s\nFREQUENCY 3.2500\n' "$version" > "$work/$odd/settings.cfg"
launch names 3.2500 --workdir "$work/$odd" --trace $'trace\xFF.log'
rm "$work/names/settings.cfg"  # the folder given is the one used
check "odd names: the trace has the name given" test -s "$work/names/"$'trace\xFF.log'
check "odd names: no other trace file" test "$(ls "$work/names" | grep -c '^trace')" -eq 1
stop TERM
check "odd names: SIGTERM ends normally" test "$rc" -eq 0
check "odd names: settings saved in the folder given" \
  test "$(wc -l < "$work/$odd/settings.cfg")" -eq 14
check "odd names: no settings elsewhere" test ! -e "$work/names/settings.cfg"

report
