#!/usr/bin/env bash
# Installs what the build needs, then builds both trees:
#   build/         the Windows build (MinGW, i686): setup.exe, qzpack.exe, testbench tools, tests
#   build-native/  the Linux build: qzpack, the package library's tests
# and then, with the setup builder, the sample setup and the test fixtures.
# Programs land in build/bin and build-native/bin.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" -j"$(nproc)"
cmake -S "$top" -B "$top/build-native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-native" -j"$(nproc)"
bash "$top/scripts/build-sample.sh"
