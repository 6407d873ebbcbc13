#!/usr/bin/env python3
"""Runs a setup program once in a fresh Windows XP machine under Wine on a
virtual screen, answers every box with OK, and reports what it showed.

usage: run_setup.py [--setup FILE] [--template xp32|win7-64] [--lang LOCALE] [--screen WxH] [SETUP-ARG...]
The setup defaults to build/bin/sample-setup.exe. Screenshots land in
build/e2e-shots/sample-run/.
"""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import BIN_DIR, Scenario  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", default=os.path.join(BIN_DIR, "sample-setup.exe"))
    parser.add_argument("--template", default="xp32")
    parser.add_argument("--lang", default="C.UTF-8")
    parser.add_argument("--screen", default="1024x768")
    opts, setup_args = parser.parse_known_args()
    width, height = (int(v) for v in opts.screen.split("x"))
    with Scenario("sample-run", template=opts.template, screen=(width, height), lang=opts.lang) as s:
        shutil.copy(opts.setup, os.path.join(s.qz_dir, "run-setup.exe"))
        s.start(*setup_args, exe=r"C:\qz\run-setup.exe")
        shown = 0
        while True:
            box = s.next_box(timeout=60)
            if box is None:
                break
            shown += 1
            print(f"box {shown}: [{box.caption}] {box.text!r} buttons {box.buttons}")
            s.press(box, "OK")
        code = s.wait_exit()
        s.screenshot("after exit")
        print(f"setup.exe exit code: {code}" + ("" if shown else " (no window was shown)"))
        print(f"screenshots: {os.path.abspath(s.shot_dir)}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
