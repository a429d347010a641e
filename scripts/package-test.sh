#!/usr/bin/env bash
# Builds the Debian package from the build folder (BUILD_DIR, default build/), checks it with
# lintian (any error or warning fails), installs it with apt-get, and tries the installed
# program as a new user would: its files are where they belong and valid, --version answers,
# and, started from a fresh home folder on the simulated board without a screen, it brings the
# board up once with the installed register image, keeps its settings in
# ~/.local/share/prbsgen and leaves on SIGTERM. Then the service unit: systemd-analyze verify,
# and its ExecStart line run as systemd would run it (see below). Needs root (or sudo).
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

"$top/scripts/install-deps.sh" --test || exit 1
"$top/scripts/build.sh" || exit 1
rm -f "$build"/prbsgen_*.deb
(cd "$build" && cpack -G DEB) || exit 1
deb="$(ls "$build"/prbsgen_*.deb)"
dpkg-deb --contents "$deb"
# Every tag lintian knows, pedantic ones included, is printed; an error or a warning fails.
echo "lintian -EvIL +pedantic $(basename "$deb")"
lintian -EvIL +pedantic --show-overrides --fail-on error,warning "$deb" || { echo "lintian: errors or warnings"; exit 1; }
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
check "mDNS module" test -f /usr/lib/prbsgen/mdns/prbsgen-mdns.so
check "the Python driver imports with Debian's python3" \
  sh -c "cd / && /usr/bin/python3 -c 'import prbsgen_instrument; prbsgen_instrument.Prbsgen'"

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

# ---- the service unit ----------------------------------------------------------------------
# systemd is not running here, so its ExecStart line is run as systemd would run it: the
# specifiers and variables expanded from the unit, its Environment= and EnvironmentFile=, the
# state directory made and owned by the service's user, started in its WorkingDirectory as an
# unprivileged user in group plugdev (nobody stands for the dynamic user). The instance is the
# simulated C board's serial number; the environment file (written only when the machine has
# none) names port 0 and adds --simulate, as an operator would to try the service.
unit=/usr/lib/systemd/system/prbsgen@.service
check "unit template installed" test -f "$unit"
verify=(systemd-analyze verify)
command -v man > /dev/null || verify+=(--man=no)  # Documentation=man: needs man-db
check "systemd-analyze verify" "${verify[@]}" "$unit"
# The unit's confinement as systemd-analyze rates it, read from the file alone: at most 4.5
# ("OK"; the unit without its confinement lines rates 7.6, "EXPOSED").
exposure="$(systemd-analyze security --offline=yes "$unit" 2>&1 |
  sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')"
echo "service unit exposure: ${exposure:-unknown}"
check "service unit confined (exposure at most 4.5)" sh -c \
  'systemd-analyze security --offline=yes --threshold=45 "$1" > /dev/null 2>&1' sh "$unit"

instance=SN0031
state="$work/state"  # stands for %S, /var/lib
envfile="/etc/default/prbsgen-$instance"
made_envfile=""
service_cleanup() {
  [ -n "$made_envfile" ] && $sudo rm -f "$envfile"
  process_cleanup
}
trap service_cleanup EXIT
if [ ! -e "$envfile" ]; then
  printf 'PRBSGEN_SCPI=127.0.0.1:0\nPRBSGEN_OPTIONS=--simulate\n' | $sudo tee "$envfile" > /dev/null
  made_envfile=1
fi

unit_values() { sed -n "s/^$1=//p" "$unit"; }  # unit_values KEY: every value, in order
specifiers() { sed -e "s|%i|$instance|g" -e "s|%S|$state|g" -e 's|%%|%|g'; }
declare -A unitenv=()
while IFS= read -r assignment; do
  unitenv["${assignment%%=*}"]="${assignment#*=}"
done < <(unit_values Environment | specifiers)
while IFS= read -r file; do
  optional=""
  [ "${file#-}" != "$file" ] && optional=1 && file="${file#-}"
  if [ -r "$file" ]; then
    while IFS= read -r assignment; do
      case "$assignment" in "" | "#"*) continue ;; esac
      unitenv["${assignment%%=*}"]="${assignment#*=}"
    done < "$file"
  elif [ -z "$optional" ]; then
    check "environment file $file readable" false
  fi
done < <(unit_values EnvironmentFile | specifiers)
# ${NAME} is replaced within its word; a word that is $NAME alone becomes the value's words.
cmdline=()
for word in $(unit_values ExecStart | specifiers); do
  if [[ "$word" =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
    read -ra split <<< "${unitenv[${BASH_REMATCH[1]}]:-}"
    cmdline+=("${split[@]}")
    continue
  fi
  while [[ "$word" =~ \$\{([A-Za-z_][A-Za-z0-9_]*)\} ]]; do
    word="${word//"${BASH_REMATCH[0]}"/"${unitenv[${BASH_REMATCH[1]}]:-}"}"
  done
  cmdline+=("$word")
done
workdir="$(unit_values WorkingDirectory | specifiers)"
statedir="$state/$(unit_values StateDirectory | specifiers)"
echo "service: ${cmdline[*]} (in $workdir)"
check "ExecStart runs the installed program" test "${cmdline[0]}" = /usr/bin/prbsgen
check "working folder is the state directory" test "$workdir" = "$statedir"

chmod 755 "$work"
$sudo install -d -m 755 "$state"
$sudo install -d -m 755 -o nobody -g nogroup "$statedir"
envlist=(PATH=/usr/bin:/bin HOME=/ LANG=C.UTF-8)
for name in "${!unitenv[@]}"; do envlist+=("$name=${unitenv[$name]}"); done
(cd "$workdir" && exec $sudo setpriv --reuid=nobody --regid=nogroup --groups=plugdev \
  env -i "${envlist[@]}" "${cmdline[@]}") > "$work/service.out" 2> "$work/service.err" &
pid=$!
port=""
for _ in $(seq 1 200); do
  port="$(sed -n 's/.*remote control listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/service.err")"
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
check "service listens on the port of its environment file" test -n "$port"
scpi() {  # scpi COMMAND: one answer line
  local answer=""
  exec 3<> "/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s\n' "$1" >&3
  IFS= read -r -t 10 answer <&3
  exec 3>&-
  printf '%s' "${answer%$'\r'}"
}
idn=""
if [ -n "$port" ]; then
  for _ in $(seq 1 100); do  # until the simulated board is up
    idn="$(scpi '*IDN?')"
    [ "$idn" = "ZORV,ZORV20-C,$instance,$version" ] && break
    sleep 0.1
  done
  check "service drives the board of its instance" test "$idn" = "ZORV,ZORV20-C,$instance,$version"
  check "a remote change is made" test "$(scpi 'FREQ 2.5 GHZ;*OPC?')" = 1
fi
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
check "service stops on SIGTERM with status 0" test "$rc" -eq 0
check "settings saved in the instance's state directory" test -f "$statedir/settings.cfg"
check "saved by the service's user" test "$(stat -c %U "$statedir/settings.cfg" 2>/dev/null)" = nobody
if [ "$failed" -ne 0 ]; then
  echo "--- standard error of the service:"
  cat "$work/service.err"
fi

report package
