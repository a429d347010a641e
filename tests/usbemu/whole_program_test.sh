#!/usr/bin/env bash
# The whole program on its real hardware path: prbsgen without --simulate, its libusb being
# the test stand-in (found first through LD_LIBRARY_PATH) with one emulated C board, brings the
# board up on its own; the bytes of the bring-up and configuration apply in its trace equal
# those of a --simulate run with the same settings, line for line (time stamps aside).
# usage: whole_program_test.sh PRBSGEN_BINARY CLOCKREGISTRY_CSV STAND_IN_FOLDER
set -uo pipefail
bin="$1"
csv="$2"
standin="$3"
source "$(dirname "$0")/../support/process.sh"
export QT_QPA_PLATFORM="$desktop_screen" XDG_RUNTIME_DIR="$work"
# A synthesizer register read's frame: the address byte, then the 16 bits clocked in (0x21).
register_read=' 21 01 00 80 78 FB '

# run NAME ARGS...: runs the program in its own folder until its trace shows the bring-up's
# writes and a few of the register reads that follow them (at most 40 s), then ends it with
# SIGTERM. The wait is for what the trace holds, not for time, so that a slow or loaded
# machine only makes it longer.
run() {
  local name="$1"
  shift
  mkdir -p "$work/$name"
  cp "$csv" "$work/$name/clockregistry.csv"
  printf 'ZORV_KELDOR_C/D V%s\nFREQUENCY 12.3450\n' "$version" > "$work/$name/settings.cfg"
  (cd "$work/$name" && exec "$@" --trace trace.log > out.txt 2>&1) &
  pid=$!
  for _ in $(seq 1 "$((tries * 2))"); do
    [ "$(grep -c "$register_read" "$work/$name/trace.log" 2>/dev/null)" -ge 5 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  pid=""
}

# The transfers of a trace without their time stamps.
transfers() {
  cut -d' ' -f2- "$1"
}
# How many transfers the bring-up writes before its first register read (the check of the
# synthesizer's lock that ends it, then the supervisor's polls, are reads).
bring_up_length() {
  awk -v r="$register_read" 'index($0, r) { exit } { n++ } END { print n + 0 }' "$1"
}

run sim "$bin" --simulate
LD_LIBRARY_PATH="$standin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" USBEMU_BOARDS=C run usb "$bin"

# Both runs go on polling the board for as long as they ran: the traces are compared over the
# length of the shorter one, which must hold the whole bring-up.
transfers "$work/sim/trace.log" > "$work/sim.txt"
transfers "$work/usb/trace.log" > "$work/usb.txt"
bring=$(bring_up_length "$work/sim/trace.log")
sim_n=$(wc -l < "$work/sim.txt")
usb_n=$(wc -l < "$work/usb.txt")
n=$((sim_n < usb_n ? sim_n : usb_n))
status=0
if [ "$bring" -lt 50 ] || [ "$n" -lt "$bring" ]; then
  echo "FAILED: bring-up of $bring transfers, traces of $sim_n and $usb_n"
  cat "$work/usb/out.txt"
  status=1
fi
if ! grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' "$work/usb/trace.log"; then
  echo "FAILED: no synthesizer reset in the real-path trace"
  status=1
fi
if ! cmp -s <(head -n "$n" "$work/sim.txt") <(head -n "$n" "$work/usb.txt"); then
  echo "FAILED: the traces differ"
  diff <(head -n "$n" "$work/sim.txt") <(head -n "$n" "$work/usb.txt") | head -20
  status=1
fi
echo "$n transfers compared, the bring-up being the first $bring"
exit $status
