#!/usr/bin/env bash
# Measures what the run's journal costs an upgrade: the installation
# benchmark's product (about 6,700 files, QZ_INSTALL_MB, see run.sh) is
# installed as version 2.3, kept, and upgraded to 2.4 (every file replaced)
# through the wizard, once by this build's setup and once by the setup built
# from the commit before the journal, each from the same kept 2.3 machine:
#
#   benchmarks/install/upgrade.sh [REVISION]
#
# REVISION is the build to compare with (default: the parent of the commit
# that added setup/engine/journal.cpp); its setup builder's kit is built from
# `git archive REVISION` in /dev/shm. Timed: from the upgrade question's Yes
# until the finish page shows, best of QZ_INSTALL_REPS (1), the builds taking
# turns. Prints both times, their ratio and the difference per file; every
# file is checked to be replaced (dated back before, its source's time
# after). The table also goes to build/benchmarks/upgrade.txt. A measurement, not a test. Needs
# scripts/build.sh, testbench/prefixes.sh and root (tmpfs mounts); about 15 minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
exec python3 "$top/benchmarks/install/upgrade.py" "$@"
