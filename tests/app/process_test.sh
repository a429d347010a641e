#!/usr/bin/env bash
# The program as a process: its command line and exit statuses, it brings up the simulated
# board on its own, refuses a second instance (which brings the first one's window forward),
# refuses to start when its guard cannot be taken, and SIGTERM leaves through the exit that
# saves settings.cfg.
# usage: process_test.sh PRBSGEN_BINARY CLOCKREGISTRY_CSV
set -uo pipefail
bin="$1"
csv="$2"
source "$(dirname "$0")/../support/process.sh"
cd "$work" || exit 1
cp "$csv" clockregistry.csv
export QT_QPA_PLATFORM="$desktop_screen" XDG_RUNTIME_DIR="$work"

# The command line, answered before any display is needed.
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$bin" --version > out.txt 2> err.txt
rc=$?
check "--version exits 0" test "$rc" -eq 0
check "--version on stdout" grep -qx "prbsgen $version" out.txt
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$bin" --help > out.txt 2> err.txt
rc=$?
check "--help exits 0" test "$rc" -eq 0
check "--help on stdout" grep -q '^Usage: prbsgen \[options\]' out.txt
check "--help nothing on stderr" test ! -s err.txt
"$bin" --simulate --bogus > out.txt 2> err.txt
rc=$?
check "unknown option exits 2" test "$rc" -eq 2
check "unknown option named" grep -q "Unknown option 'bogus'" err.txt
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$bin" --simulate > out.txt 2> err.txt
rc=$?
check "no display exits 1" test "$rc" -eq 1
check "no display explained" grep -q 'no display to open the window on' err.txt

# The window side is a module beside the program: without it a window cannot open, and the
# program says so instead of failing somewhere later.
mkdir -p alone
cp "$bin" alone/prbsgen
./alone/prbsgen --simulate > out.txt 2> err.txt
rc=$?
check "no window module exits 1" test "$rc" -eq 1
check "no window module explained" grep -q 'cannot load the window module' err.txt

# A guard that cannot be taken (a folder where the lock goes) stops the start.
mkdir -p guard/prbsgen.lock
XDG_RUNTIME_DIR="$work/guard" "$bin" --simulate > out.txt 2> err.txt
rc=$?
check "unusable guard exits 1" test "$rc" -eq 1
check "unusable guard explained" grep -q 'cannot make sure no other instance drives the board' err.txt
check "unusable guard names the lock" grep -q "$work/guard/prbsgen.lock" err.txt
check "no settings written by a refused start" test ! -e settings.cfg

printf 'ZORV_KELDOR_C/D V%s\nFREQUENCY 12.3450\n' "$version" > settings.cfg
"$bin" --simulate --trace trace.log > first.out 2>&1 &
pid=$!

# Wait (at most $patience s) for the bring-up to reach the synthesizer: its reset word 00 00 02 on
# chip select 10 (high byte 0x63) appears in the trace.
wait_for trace.log ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 '
check "bring-up traced" grep -q ' W 80 78 FB 82 63 7F 11 02 00 00 00 02 ' trace.log
check "log names the working folder" \
  grep -q "working folder $work (the current folder holds settings.cfg); settings file $work/settings.cfg" first.out

# The window start loads no library it does not use: the sockets are plain ones (no Qt
# Network), the window icon is compiled in as PNG (no SVG icon engine).
check "window start loads no Qt Network or SVG icon engine" \
  sh -c "! grep -E 'libQt6Network|iconengines/libqsvgicon' /proc/$pid/maps"

# Qt's own -platform option works in place of QT_QPA_PLATFORM.
env -u QT_QPA_PLATFORM "$bin" -platform offscreen --simulate > second.out 2>&1
rc=$?
check "second instance exits with status 1" test "$rc" -eq 1
check "second instance notice" grep -qx 'Multiple Instances are Disallowed' second.out
# The first instance acts on the request when its event loop gets to it: on a loaded machine
# that may be after the second start has given up waiting for the answer and ended.
wait_for first.out 'brought to the front'
check "first instance brought forward" grep -q 'brought to the front' first.out

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
check "SIGTERM ends the program normally" test "$rc" -eq 0

# Headless, none of Qt's GUI libraries is loaded: the window module stays out of the process.
"$bin" --simulate --headless > headless.out 2>&1 &
pid=$!
wait_for headless.out 'working folder'
check "headless started" grep -q 'working folder' headless.out
check "headless loads no GUI library" \
  sh -c "! grep -E 'libQt6(Gui|Widgets)|prbsgen-window|libxcb|libGL' /proc/$pid/maps"
check "headless loads no Qt Network" sh -c "! grep -E 'libQt6Network' /proc/$pid/maps"
check "without --mdns no Avahi or D-Bus library" \
  sh -c "! grep -E 'prbsgen-mdns|libavahi|libdbus' /proc/$pid/maps"
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
check "headless SIGTERM ends normally" test "$rc" -eq 0
check "SIGTERM saved the settings" grep -qx 'FREQUENCY 12.3450' settings.cfg
check "saved all thirteen entries" test "$(wc -l < settings.cfg)" -eq 14

report
