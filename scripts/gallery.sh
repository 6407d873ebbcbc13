#!/usr/bin/env bash
# Makes the README's gallery again: screenshots of every page and dialog of
# the sample setup in English and Russian, written to docs/gallery/*.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
bash "$top/testbench/prefixes.sh"
python3 "$top/testbench/gallery.py" "$@"
