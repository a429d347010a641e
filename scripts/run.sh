#!/usr/bin/env bash
# Installs what is missing, builds, and starts prbsgen on the simulated board. The program keeps
# settings.cfg in its working folder: PRBSGEN_WORKDIR when set, else ~/.local/share/prbsgen
# ($XDG_DATA_HOME/prbsgen), created on first use. Arguments are passed to the program
# (default: --simulate); --workdir DIR among them chooses another working folder. Without a
# display the program runs without a window, under remote control (--headless --scpi).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
# Only what the program needs: the tests and their packages come with scripts/test.sh.
"$top/scripts/install-deps.sh"
if [ -f "${BUILD_DIR:-$top/build}/CMakeCache.txt" ]; then
  "$top/scripts/build.sh" --program
else
  "$top/scripts/build.sh" --program -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
work="${PRBSGEN_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/prbsgen}"
mkdir -p "$work"
# The register image from this checkout, unless the working folder already has its own.
[ -e "$work/clockregistry.csv" ] || cp "$top/data/clockregistry.csv" "$work/clockregistry.csv"
if [ $# -eq 0 ]; then set -- --simulate; fi
# Without a display (a server, an SSH session) no window can open: the program then runs
# without one, under remote control, unless the arguments already say how to run.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  headless=1 scpi=""
  for a in "$@"; do
    case "$a" in
      --headless | -platform | --platform | -platform=* | --platform=*) headless="" ;;
      --scpi | --scpi=*) scpi=1 ;;
    esac
  done
  if [ -n "$headless" ]; then
    set -- "$@" --headless
    [ -n "$scpi" ] || set -- "$@" --scpi
    echo "run.sh: no display (DISPLAY, WAYLAND_DISPLAY): starting prbsgen without a window," \
         "under remote control (SCPI, 127.0.0.1:5025 unless --scpi names another); Ctrl+C ends it" >&2
  fi
fi
exec "${BUILD_DIR:-$top/build}/prbsgen" --workdir "$work" "$@"
