#!/usr/bin/env bash
# The main job: builds the sample setup (the sample product packed into
# setup.exe by the setup builder), lists the payload it carries, and runs it
# under Wine on a virtual screen, answering its boxes with OK; prints what it
# showed, its exit code and where the screenshots are. Arguments go to the
# setup (for example -ip); --lang, --screen and --template choose the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh" >/dev/null
bash "$top/testbench/prefixes.sh"
echo "payload of build/bin/sample-setup.exe:"
"$top/build-native/bin/qzpack" list -r "$top/build/bin/sample-setup.pkf"
python3 "$top/testbench/run_setup.py" "$@"
