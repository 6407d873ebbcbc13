#!/usr/bin/env bash
# Prepares the Wine template prefixes that every test scenario copies:
#   xp32     32-bit prefix reporting Windows XP (the normal path)
#   win7-64  64-bit prefix reporting Windows 7, the setup runs under WOW64
# Made once per machine (a stamp records the Wine version); later runs return at once.
set -euo pipefail
bench=${QZ_BENCH_DIR:-/var/tmp/qzbench}
tpl="$bench/templates"
ver=$(wine --version)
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
  wineserver -w
  echo "$ver $arch $winver" > "$dir/.stamp"
  echo "template $name ready ($(du -sh "$dir" | cut -f1))"
}

make_prefix xp32 win32 winxp &
make_prefix win7-64 win64 win7 &
wait
