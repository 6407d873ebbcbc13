#!/usr/bin/env bash
# Builds the container fuzz target and its seeds into build-fuzz/ (clang,
# libFuzzer, ASan, UBSan) and fuzzes for a bounded time; non-zero on a crash.
# Longer runs: FUZZ_SECONDS=3600 scripts/fuzz.sh; several processes: FUZZ_JOBS=8.
# The working corpus (build-fuzz/corpus) is kept between runs; a crashing input
# lands in build-fuzz/artifacts/ and is replayed with: build-fuzz/fuzz_container FILE
# Extra arguments go to libFuzzer. Needs what scripts/install-deps.sh installs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-fuzz"
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}

command -v clang++ >/dev/null || { echo "clang++ missing: run scripts/install-deps.sh" >&2; exit 1; }
cmake -S "$top/tests/fuzz" -B "$out" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j"$(nproc)"

rm -rf "$out/seeds"
"$out/make_seeds" "$out/seeds"
mkdir -p "$out/corpus" "$out/artifacts"
# The target's scratch files go to memory when possible (half again as many runs),
# in a directory of this run that goes away with it, after a crash too.
base="$out"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
scratch=$(mktemp -d "$base/qzfuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fork=()
if [ "$jobs" -gt 1 ]; then fork=(-fork="$jobs"); fi
status=0
TMPDIR="$scratch" "$out/fuzz_container" -max_total_time="$seconds" -max_len=70000 -timeout=30 \
  -print_final_stats=1 -artifact_prefix="$out/artifacts/" "${fork[@]}" "$@" \
  "$out/corpus" "$out/seeds" || status=$?
if [ "$status" != 0 ]; then
  echo "fuzz: libFuzzer stopped with $status; inputs in $out/artifacts/:" >&2
  ls -l "$out/artifacts" >&2
fi
exit "$status"
