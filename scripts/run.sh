#!/usr/bin/env bash
# Installs what is missing, builds, and starts prbsgen on the simulated board. The program keeps
# settings.cfg in its working folder: PRBSGEN_WORKDIR when set, else ~/.local/share/prbsgen
# ($XDG_DATA_HOME/prbsgen), created on first use. Arguments are passed to the program
# (default: --simulate); --workdir DIR among them chooses another working folder.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
work="${PRBSGEN_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/prbsgen}"
mkdir -p "$work"
# The register image from this checkout, unless the working folder already has its own.
[ -e "$work/clockregistry.csv" ] || cp "$top/data/clockregistry.csv" "$work/clockregistry.csv"
if [ $# -eq 0 ]; then set -- --simulate; fi
exec "${BUILD_DIR:-$top/build}/prbsgen" --workdir "$work" "$@"
