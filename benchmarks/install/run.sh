#!/usr/bin/env bash
# Measures a full installation of a large product through the setup's wizard
# against silent installations by NSIS of the same files, and an upgrade over
# a complete installation, under the same Wine on tmpfs, in the same run:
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
# the steps that showed, and shown apart. NSIS installers of the same files in
# the same layout (LZMA solid, zlib, SetCompress off, and one of the same names
# empty for NSIS's cost per file; SetOverwrite on) run with /S /D=..., timed
# from `wine` to their exit. Every installer runs QZ_INSTALL_REPS rounds
# (default 3), each on a fresh machine (a new copy of the template prefix),
# the order rotating between rounds; min and median of each, the ratios of the
# setup without its pauses to each NSIS (Wine's start, measured on the same
# machines, taken off NSIS), and whether the setup with its pauses stays within
# the pauses plus 0.6 of NSIS LZMA's time. Then the upgrade: the setup of 2.4
# over the 2.3 installation its first round left (every file dated back, so
# every one is replaced), against each NSIS installer of the 2.4 files over
# its own installation, each round on a fresh copy of that machine; min,
# median, ratios and the setup's cost per replaced file. filecost_bench times
# Wine's cost of each file operation of the setup in directories as full as
# the sections. --peer-only leaves the setup out. The table goes to stdout and
# to build/benchmarks/install.txt, the status line of the setup's fastest
# round in time to build/benchmarks/install-status.txt. Needs scripts/build.sh,
# testbench/prefixes.sh, makensis (scripts/install-deps.sh) and root (tmpfs
# mounts); about 5 minutes at QZ_INSTALL_MB=16, 45 at the full size, mostly the
# setup's fixed 30 ms per copied file and its upgrades.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$top/benchmarks/install/run.py" "$@"
