#!/usr/bin/env bash
# Checks that no source file includes a header of a level above its own. The link checks in
# CMakeLists.txt catch calls upward; this catches what a link cannot see: an upward include of
# a header that holds only constants or inline code.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

# What each folder may include, itself and the levels below it (as CMakeLists.txt links them).
declare -A allowed=(
  [core]="core"
  [panel]="core panel"
  [usb]="core panel usb"
  [sim]="core panel usb sim"
  [spi]="core history panel usb spi"
  [history]="core history"
  [signal]="core history panel usb spi signal"
  [clock]="core history panel usb spi signal clock"
  [board]="core history panel usb spi signal clock board"
  [persist]="core history panel usb spi signal clock board persist"
  [remote]="core history panel usb spi signal clock board persist remote"
  [ui]="core history panel ui"
  [app]="core history panel usb sim spi signal clock board persist remote ui app"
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
