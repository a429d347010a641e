#!/usr/bin/env bash
# Checks that no source file includes a header of a level above its own. The link checks in
# CMakeLists.txt catch calls upward; this catches what a link cannot see: an upward include of
# a header that holds only constants or inline code.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

# What each folder may include, itself and the levels below it (as CMakeLists.txt links them).
# The transport (usb, sim, spi) sees no panel: the panel level stands on core alone and the
# levels from signal up stand on both.
declare -A allowed=(
  [core]="core"
  [usb]="core usb"
  [sim]="core usb sim"
  [spi]="core history usb spi"
  [panel]="core panel"
  [history]="core history"
  [signal]="core history usb spi panel signal"
  [clock]="core history usb spi panel signal clock"
  [board]="core history usb spi panel signal clock board"
  [persist]="core history usb spi panel signal clock board persist"
  [remote]="core history usb spi panel signal clock board persist remote"
  [ui]="core history panel ui"
  [app]="core history usb sim spi panel signal clock board persist remote ui app"
)
# The transport's tests see their own level and those below it, the simulated board as the
# device, and their own support headers (tests/support/<name>, named here).
declare -A testAllowed=(
  [tests/core]="core support:captured_log.h support:quiet_log.h"
  [tests/usb]="core usb sim support:device_fixture.h support:captured_log.h support:source_dir.h"
  [tests/sim]="core usb sim"
  [tests/spi]="core history usb sim spi support:bus_fixture.h support:device_fixture.h support:source_dir.h support:file_text.h spi_test_util.h"
  [tests/support/device_fixture.h]="core usb sim"
  [tests/support/bus_fixture.h]="core history usb sim spi support:device_fixture.h"
)

bad=0
while IFS= read -r file; do
  folder="${file%%/*}"
  [ -n "${allowed[$folder]+x}" ] || continue
  while IFS= read -r target; do
    [ -n "${allowed[$target]+x}" ] || continue  # not one of ours (system or Qt headers)
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "$file includes $target/: a level above $folder/"
      bad=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)/.*|\1|p' "$file")
done < <(git ls-files '*.cpp' '*.h')

for scope in "${!testAllowed[@]}"; do
  while IFS= read -r file; do
    while IFS= read -r target; do
      folder="${target%%/*}"
      name="${target#*/}"
      case "$target" in
        */*) ;;
        *) folder="" ;;
      esac
      if [ -z "$folder" ]; then
        ok="$target"  # a header beside the test
      elif [ "$folder" = support ]; then
        ok="support:$name"
      else
        ok="$folder"
      fi
      if [[ " ${testAllowed[$scope]} " != *" $ok "* ]]; then
        echo "$file includes $target: outside what $scope may see"
        bad=1
      fi
    done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*|\1|p' "$file")
  done < <(git ls-files "$scope" | grep -E '\.(cpp|h)$')
done

# The SCPI language is tested and linked alone: the standard library and nothing of ours or Qt's.
for file in remote/scpi_lang.h remote/scpi_lang.cpp; do
  while IFS= read -r target; do
    case "$target" in
      remote/scpi_lang.h) ;;
      Q* | */* | *.*)
        echo "$file includes $target: the SCPI language uses the standard library alone"
        bad=1
        ;;
    esac
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]\([^">]*\)[">].*|\1|p' "$file")
done

[ "$bad" -eq 0 ] && echo "levels: every include points down"
exit "$bad"
