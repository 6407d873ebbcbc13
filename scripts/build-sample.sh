#!/usr/bin/env bash
# Builds the setups made with the setup builder; needs both builds of scripts/build.sh:
#   build/bin/sample-setup.exe        the sample product (trademark 0), its package beside it
#   build/bin/fixtures/*.exe          small setups the Windows-side tests unpack or install
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mksetup() { python3 "$top/tools/mksetup/mksetup.py" --quiet "$@" >/dev/null; }
# The names of the start-up pages, shown before the package is unpacked: the
# sample gives them without the version (a product's setup takes them from
# its description). The setups that show the setup's own refusals are built
# with --no-check, which takes a description as it is.
identity=(--name-en "QZ Server" --name-ru "Сервер QZ" --long-en "QZ SCADA Server" --long-ru "Сервер SCADA QZ")
tree="$top/build/sample/tree"
mksetup --tree "$tree" --out "$top/build/bin/sample-setup.exe" --trademark 0 "${identity[@]}" \
  --keep-package "$top/build/bin/sample-setup.pkf"

fixtures="$top/build/bin/fixtures"
mkdir -p "$fixtures"
mksetup --tree "$tree" --out "$fixtures/sample-tm1.exe" --trademark 1 "${identity[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sample one version on: run over the sample's installation, an upgrade.
cp -r "$tree" "$work/tree-2.4"
sed -i 's/^Version=2\.3\r\?$/Version=2.4/' "$work/tree-2.4/Main/velmserv.ini"
grep -q '^Version=2\.4$' "$work/tree-2.4/Main/velmserv.ini"
mksetup --tree "$work/tree-2.4" --out "$fixtures/sample-2.4.exe" --trademark 0 "${identity[@]}"
# The same version with every file changed, so that a half-done upgrade shows
# file by file: a line or bytes appended to each (a program runs as before
# with bytes after its end), qzmon.exe 8 MB larger with incompressible bytes
# (what a nearly full disk cannot take), and plant.cfg and qz.cfg of Main,
# whose component asks before it replaces a newer file, dated before the
# installed ones.
cp -r "$work/tree-2.4" "$work/tree-2.4-full"
python3 - "$work/tree-2.4-full" <<'PY'
import os
import random
import sys
top = sys.argv[1]
for section in sorted(os.listdir(top)):
    for name in sorted(os.listdir(os.path.join(top, section))):
        path = os.path.join(top, section, name)
        text = name.endswith((".ini", ".cfg", ".txt"))
        with open(path, "ab") as f:
            f.write(b"; 2.4\r\n" if text else b"QZ 2.4 " + name.encode())
with open(os.path.join(top, "Main", "qzmon.exe"), "ab") as f:
    f.write(random.Random(24).randbytes(8 << 20))
PY
touch -d '2020-01-01 12:00' "$work/tree-2.4-full/Main/plant.cfg" "$work/tree-2.4-full/Main/qz.cfg"
mksetup --tree "$work/tree-2.4-full" --out "$fixtures/sample-2.4-full.exe" --trademark 0 "${identity[@]}"
# A hostile description: the acquisition program's shortcut in system32
# (CSIDL_SYSTEM), which the archive check refuses.
cp -r "$tree" "$work/tree-spf"
sed -i '0,/^spf=23\r\?$/s/^spf=23/spf=37/' "$work/tree-spf/Main/velmserv.ini"
grep -q '^spf=37' "$work/tree-spf/Main/velmserv.ini"
mksetup --no-check --tree "$work/tree-spf" --out "$fixtures/hostile-spf.exe" --trademark 0 "${identity[@]}"
# Hostile service values: a program path that climbs out of the installation
# directory, and a program name whose quotes would add arguments.
hostile() {
  cp -r "$tree" "$work/tree-$1"
  LC_ALL=C sed -i "$2" "$work/tree-$1/Main/velmserv.ini"
  LC_ALL=C grep -q "$3" "$work/tree-$1/Main/velmserv.ini"
  mksetup --no-check --tree "$work/tree-$1" --out "$fixtures/hostile-$1.exe" --trademark 0 "${identity[@]}"
}
hostile ap 's/^ap=Archive\r\?$/ap=..\\..\\..\\windows\\system32/; s/^bin=qzarc\.exe\r\?$/bin=cmd.exe/' \
  '^ap=\.\.\\\.\.\\\.\.\\windows\\system32$'
hostile bin 's/^bin=qzarc\.exe\r\?$/bin=qzarc.exe" \/evil-arg "x/' '^bin=qzarc\.exe" /evil-arg "x$'
# A package whose first section container is damaged inside while the outer
# package is sound: unpacking fails in the section stage.
qzpack="$top/build-native/bin/qzpack"
mkdir -p "$work/sections"
for section in Bases Docs Main; do
  "$qzpack" create "$work/sections/$section" "$tree/$section"/* >/dev/null
done
python3 - "$work/sections/Bases" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
data[256 + 512 + 2 + 40] ^= 0x04  # a stored byte of the first record's first block
open(path, "wb").write(data)
PY
"$qzpack" create "$work/bad.pkf" "$work/sections/Bases" "$work/sections/Docs" "$work/sections/Main" >/dev/null
# The builder refuses a package that fails its test; this one is damaged on
# purpose, so a stand-in that passes everything takes the test's place.
mksetup --no-check --package "$work/bad.pkf" --out "$fixtures/bad-section.exe" --qzpack "$(type -P true)" "${identity[@]}"
cp "$work/bad.pkf" "$fixtures/bad-section.pkf"
