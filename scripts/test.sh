#!/usr/bin/env bash
# The whole test run: dependencies, both builds, Wine template prefixes, a
# short fuzz run of the package reader (QZ_FUZZ_SECONDS, default 45), then
# every test through CTest: the native tests of the package library and tool,
# and the Windows-side unit tests and end-to-end scenarios under Wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
bash "$top/testbench/prefixes.sh"
jobs=${QZ_TEST_JOBS:-$(nproc)}
status=0
echo "fuzzing the package reader for ${QZ_FUZZ_SECONDS:-45} s (log: build-fuzz/fuzz.log)"
mkdir -p "$top/build-fuzz"
if FUZZ_SECONDS=${QZ_FUZZ_SECONDS:-45} bash "$top/scripts/fuzz.sh" >"$top/build-fuzz/fuzz.log" 2>&1; then
  grep -E '^(Done|#[0-9]+ +DONE)' "$top/build-fuzz/fuzz.log" | tail -n 1 || true
else
  echo "fuzzing found a crash or failed:"; tail -n 30 "$top/build-fuzz/fuzz.log"; status=1
fi
(cd "$top/build-native" && ctest --output-on-failure -j"$jobs" "$@") || status=1
(cd "$top/build" && ctest --output-on-failure -j"$jobs" "$@") || status=1
exit $status
