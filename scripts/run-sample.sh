#!/usr/bin/env bash
# The main job: builds the sample setup and runs it under Wine on a virtual
# screen, answering its boxes with OK; prints what it showed, its exit code,
# and where the screenshots are. Arguments go to setup.exe (for example -ip).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
bash "$top/bench/prefixes.sh"
python3 "$top/bench/run_setup.py" "$@"
