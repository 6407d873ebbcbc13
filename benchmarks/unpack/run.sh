#!/usr/bin/env bash
# Measures the setup's unpacking of a payload of about 120 MB
# (QZ_UNPACK_MB): a product tree of three sections built from files on this
# machine is packed into a setup with the setup builder; the three stages run
# under Wine in a scenario machine on tmpfs; beside them, in the same run,
# lzop -d of the same bytes (a tar of the same files, lzop -3) to the same
# tmpfs. Needs scripts/build.sh and testbench/prefixes.sh first.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$top/benchmarks/unpack/run.py" "$@"
