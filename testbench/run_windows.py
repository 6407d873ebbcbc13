#!/usr/bin/env python3
"""Runs a Windows console program (a unit test binary) in a fresh scenario
machine with a display, passing its output and exit code through.

usage: run_windows.py [--template xp32|win7-64] [--lang LOCALE] [--c-drive-mb N] EXE [ARG...]
The files beside EXE (DLLs, other programs, the fixtures folder) are copied
along with it into C:\qz.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testbench import Scenario  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", default="xp32")
    parser.add_argument("--lang", default="C.UTF-8")
    parser.add_argument("--c-drive-mb", type=int, help="put drive C: on a tmpfs of this size")
    parser.add_argument("exe")
    parser.add_argument("args", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    name = os.path.splitext(os.path.basename(opts.exe))[0]
    # Runs that may go in parallel must not share a screenshot folder.
    label = f"run-{name}-{opts.template}-{opts.lang}" + (f"-c{opts.c_drive_mb}" if opts.c_drive_mb else "")
    with Scenario(label, template=opts.template, lang=opts.lang,
                  c_drive_mb=opts.c_drive_mb) as s:
        here = os.path.dirname(os.path.abspath(opts.exe))
        for path in glob.glob(os.path.join(here, "*")):
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(s.qz_dir, os.path.basename(path)))
            elif not os.path.exists(os.path.join(s.qz_dir, os.path.basename(path))):
                shutil.copy(path, s.qz_dir)
        subprocess.run(["wineserver", "-p"], env=s.env, check=True)
        result = subprocess.run(["wine", "C:\\qz\\" + os.path.basename(opts.exe)] + opts.args, env=s.env,
                                cwd=s.qz_dir)
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
