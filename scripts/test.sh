#!/usr/bin/env bash
# The whole test run: dependencies, build, Wine template prefixes, then every
# test (Windows-side unit tests and end-to-end scenarios) through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/build.sh"
bash "$top/bench/prefixes.sh"
cd "$top/build"
ctest --output-on-failure -j"${QZ_TEST_JOBS:-$(nproc)}" "$@"
