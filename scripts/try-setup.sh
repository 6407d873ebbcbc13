#!/usr/bin/env bash
# Tries a built setup on a fresh scenario machine under Wine and prints what it
# installed: files with sizes and checksums, services with their configuration,
# the registry value, shortcuts (testbench/tryout.py). The words after "--" go
# to the setup: with -silent its registry value tells where it installed.
#   scripts/try-setup.sh SETUP.exe [--template xp32|win7-64] [--lang en|ru] [--network] [--keep] [--json FILE]
#                        [-- SETUP-ARG...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ -f /var/tmp/qzbench/templates/xp32/.stamp ] || [ -n "${QZ_BENCH_DIR:-}" ] || bash "$top/testbench/prefixes.sh"
exec python3 "$top/testbench/tryout.py" "$@"
