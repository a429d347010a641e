#!/usr/bin/env bash
# Builds the Debian package from the build folder (BUILD_DIR, default build/), installs it with
# apt-get, and tries the installed program as a new user would: its files are where they
# belong and valid, --version answers, and, started from a fresh home folder on the simulated
# board without a screen, it brings the board up once with the installed register image, keeps
# its settings in ~/.local/share/prbsgen and leaves on SIGTERM. Needs root (or sudo).
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

"$top/scripts/install-deps.sh" || exit 1
"$top/scripts/build.sh" || exit 1
rm -f "$build"/prbsgen_*.deb
(cd "$build" && cpack -G DEB) || exit 1
deb="$(ls "$build"/prbsgen_*.deb)"
echo "Installing $deb"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --reinstall "$deb" || exit 1

source "$top/tests/support/process.sh"
home="$work"

check "installed as /usr/bin/prbsgen" test "$(command -v prbsgen)" = /usr/bin/prbsgen
check "--version" test "$(prbsgen --version)" = "prbsgen $version"
share=/usr/share
check "register image" cmp -s "$share/prbsgen/clockregistry.csv" "$top/data/clockregistry.csv"
check "udev rule" test -f /usr/lib/udev/rules.d/70-prbsgen.rules
check "icon" test -f "$share/icons/hicolor/scalable/apps/org.prbsgen.prbsgen.svg"
check "manual page" sh -c "zcat $share/man/man1/prbsgen.1.gz | grep -q '^\.SH EXIT STATUS'"
check "desktop entry valid" desktop-file-validate "$share/applications/org.prbsgen.prbsgen.desktop"
check "metainfo valid" appstreamcli validate --no-net "$share/metainfo/org.prbsgen.prbsgen.metainfo.xml"
check "package depends on Qt" sh -c "dpkg-query -W -f='\${Depends}' prbsgen | grep -q libqt6widgets6"

# A new user's first start from the home folder (no working folder yet) without a screen.
mkdir -m 700 "$home/run"
cd "$home" || exit 1
env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
  prbsgen --simulate --trace trace.log > out.log 2> err.log &
pid=$!
reset=' W 80 78 FB 82 63 7F 11 02 00 00 00 02 '  # the synthesizer's reset word on the bus
marker=' 11 02 00 70 5A 5A '                     # R112 = 0x5A5A, the image's board marker
for _ in $(seq 1 400); do
  grep -q "$marker" trace.log 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
# A board brought up with its image stays up: no second bring-up within the next 3 s.
sleep 3
check "bring-up traced" grep -q "$reset" trace.log
check "register image written" grep -q "$marker" trace.log
check "brought up once" test "$(grep -c "$reset" trace.log)" -eq 1
check "log names the working folder" grep -q "working folder $home/.local/share/prbsgen" err.log
check "log names the installed register image" grep -q "$share/prbsgen/clockregistry.csv" err.log

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
check "SIGTERM ends it normally" test "$rc" -eq 0
check "settings kept in the working folder" test -f "$home/.local/share/prbsgen/settings.cfg"
check "nothing left in the home folder" test ! -e "$home/settings.cfg"
if [ "$failed" -ne 0 ]; then
  echo "--- standard error of the installed program:"
  cat err.log
fi

report package
