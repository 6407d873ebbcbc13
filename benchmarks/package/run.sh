#!/usr/bin/env bash
# Builds the package benchmark and the package tool (native, Release) into
# build-benchmark/ and runs them against lzop in the same run:   benchmarks/package/run.sh
#
# Settings (environment): QZ_BENCH_CORPUS_MB corpus size (default 120);
# QZ_BENCH_DIR scratch parent (default /dev/shm, tmpfs); QZ_BENCH_REPS timed
# runs per contender (default 3, at least 3 for the product tree); QZ_BENCH_LARGE=0 skips the few-large-files
# corpus; QZ_BENCH_ONLY=pack,test,extract,list,tree,checksums runs only those;
# QZ_BENCH_CPU=N pins the benchmark and every lzop run to processor N;
# QZ_BENCH_KEEP=1 keeps the scratch folder; QZ_INSTALL_MB the product tree's
# size (default 120: the installation benchmark's tree of some 6,700 files,
# made here without Wine). Needs lzop, liblzo2-dev, zlib1g-dev, python3.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build-benchmark"
cmake -S "$top/benchmarks/package" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target package_bench -j"$(nproc)" >/dev/null

# The product tree of the installation benchmark, made by the unpacking
# benchmark's own code (copies of this machine's files in three sections).
tree_dir=$(mktemp -d "${QZ_BENCH_DIR:-/dev/shm}/qzbench-tree-XXXXXX")
trap 'rm -rf "$tree_dir"' EXIT
case ",${QZ_BENCH_ONLY:-tree}," in
  *,tree,*)
    python3 - "$tree_dir/tree" "${QZ_INSTALL_MB:-120}" "$top/benchmarks/unpack/run.py" <<'PY'
import runpy, sys
runpy.run_path(sys.argv[3])["build_tree"](sys.argv[1], int(sys.argv[2]))
PY
    export QZ_BENCH_TREE="$tree_dir/tree" ;;
esac
"$build/package_bench"
