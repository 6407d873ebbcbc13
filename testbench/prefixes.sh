#!/usr/bin/env bash
# Prepares the Wine template prefixes that every test scenario copies:
#   xp32     32-bit prefix reporting Windows XP (the normal path)
#   win7-64  64-bit prefix reporting Windows 7, the setup runs under WOW64
# Made once per machine (a stamp records the Wine version); later runs return at once.
set -euo pipefail
bench_dir=${QZ_BENCH_DIR:-/var/tmp/qzbench}
tpl="$bench_dir/templates"
# The stamp also names the prefix layout, so that a change here remakes them.
ver="$(wine --version) layout-2"
mkdir -p "$tpl"

make_prefix() { # name arch winver
  local name=$1 arch=$2 winver=$3 dir="$tpl/$1"
  if [ -f "$dir/.stamp" ] && [ "$(cat "$dir/.stamp")" = "$ver $arch $winver" ]; then return; fi
  rm -rf "$dir"
  export WINEPREFIX="$dir" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
  wine winecfg -v "$winver" >/dev/null 2>&1
  # No Gecko/Mono prompts, no desktop integration of the template's start menu.
  wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f >/dev/null 2>&1
  # No serial or parallel port of the build machine inside a test machine: a
  # package naming COM1 must not reach /dev/ttyS0 as root. Wine maps every
  # port it finds to the first free COMn/LPTn at each start, and an empty
  # value keeps that name unmapped; the ports themselves then land on COM10
  # and beyond, names no file name can reach.
  for n in 1 2 3 4 5 6 7 8 9; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d '' /f >/dev/null 2>&1
    wine reg add 'HKLM\Software\Wine\Ports' /v "LPT$n" /t REG_SZ /d '' /f >/dev/null 2>&1
  done
  rm -f "$dir"/dosdevices/com[1-9] "$dir"/dosdevices/lpt[1-9]
  wineserver -w
  echo "$ver $arch $winver" > "$dir/.stamp"
  echo "template $name ready ($(du -sh "$dir" | cut -f1))"
}

make_prefix xp32 win32 winxp &
make_prefix win7-64 win64 win7 &
wait
