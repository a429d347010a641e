#!/usr/bin/env bash
# Installs what is missing, builds, and starts prbsgen on the simulated board from its working
# folder (PRBSGEN_WORKDIR, default ~/.local/share/prbsgen), which holds clockregistry.csv and
# keeps settings.cfg. Arguments are passed to the program (default: --simulate).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo
work="${PRBSGEN_WORKDIR:-$HOME/.local/share/prbsgen}"
mkdir -p "$work"
cp -u "$top/data/clockregistry.csv" "$work/clockregistry.csv"
cd "$work"
if [ $# -eq 0 ]; then set -- --simulate; fi
exec "${BUILD_DIR:-$top/build}/prbsgen" "$@"
