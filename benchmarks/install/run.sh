#!/usr/bin/env bash
# Measures a full installation of a large product through the setup's wizard
# against a silent installation by NSIS of the same files, under the same Wine
# on tmpfs, in the same run:
#
#   benchmarks/install/run.sh [--peer-only]
#
# The product is the unpacking benchmark's tree (about 120 MB, QZ_INSTALL_MB,
# in three sections) with a velmserv.ini whose three components are always
# installed, so every file is copied. The wizard is driven page by page and
# three stages are timed: unpack (welcome page Next until the destination page
# shows), copy (the status line's "Copying file" texts) and the rest of the
# install sequence (ready page Next until the finish page shows, without the
# copy). The setup's fixed pauses are counted from the number of files and
# the steps that showed and are taken off. NSIS installers of the same files
# (LZMA solid, zlib, and one of the same names empty) run with /S /D=...,
# timed from start to exit, best of QZ_INSTALL_REPS (1). filecost_bench times
# Wine's cost of each file operation of the setup in directories as full as the
# sections. --peer-only leaves the setup out. The table goes to stdout and to
# build/benchmarks/install.txt, the status line in time to
# build/benchmarks/install-status.txt. Needs scripts/build.sh,
# testbench/prefixes.sh, makensis (scripts/install-deps.sh) and root (tmpfs
# mounts); about 10 minutes, mostly the setup's fixed 30 ms per copied file.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$top/benchmarks/install/run.py" "$@"
