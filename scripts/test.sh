#!/usr/bin/env bash
# The whole test run: dependencies, both builds, Wine template prefixes, then
# every test through CTest: the native tests of the package library and tool,
# and the Windows-side unit tests and end-to-end scenarios under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
bash "$top/bench/prefixes.sh"
jobs=${QZ_TEST_JOBS:-$(nproc)}
status=0
(cd "$top/build-native" && ctest --output-on-failure -j"$jobs" "$@") || status=1
(cd "$top/build" && ctest --output-on-failure -j"$jobs" "$@") || status=1
exit $status
