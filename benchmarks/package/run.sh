#!/usr/bin/env bash
# Builds the package benchmark (native, Release) into build-benchmark/ and runs it
# against lzop in the same run:   benchmarks/package/run.sh
#
# Settings (environment): QZ_BENCH_CORPUS_MB corpus size (default 120);
# QZ_BENCH_DIR scratch parent (default /dev/shm, tmpfs); QZ_BENCH_REPS timed
# runs per contender (default 3); QZ_BENCH_LARGE=0 skips the few-large-files
# corpus; QZ_BENCH_ONLY=pack,test,extract,list,checksums runs only those;
# QZ_BENCH_CPU=N pins the benchmark and every lzop run to processor N;
# QZ_BENCH_KEEP=1 keeps the scratch folder. Needs lzop, liblzo2-dev, zlib1g-dev.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build-benchmark"
cmake -S "$top/benchmarks/package" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target package_bench -j"$(nproc)" >/dev/null
exec "$build/package_bench"
