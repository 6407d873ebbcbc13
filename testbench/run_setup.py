#!/usr/bin/env python3
"""Runs a setup program once in a fresh Windows XP machine under Wine on a
virtual screen, the way an administrator who accepts every default would: Next
on each wizard page, Yes to every question (OK where there is none), Finish at
the end. Reports every window it showed and the exit code.

usage: run_setup.py [--setup FILE] [--template xp32|win7-64] [--lang LOCALE] [--screen WxH] [SETUP-ARG...]
The setup defaults to build/bin/sample-setup.exe. Screenshots land in
build/e2e-shots/sample-run/.
"""
import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from testbench import BIN_DIR, Scenario  # noqa: E402
from wizard import install  # noqa: E402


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
        pages, boxes, code = install(s, r"C:\qz\run-setup.exe", args=setup_args)
        for name, page in pages.items():
            shown = [c["text"] for c in page.controls.values()
                     if c["visible"] and c["text"] and c["class"].lower() == "static"]
            print(f"page {name}: [{page.caption}] {shown[:3]}")
        for box, answer in boxes:
            print(f"box: [{box.caption}] {box.text!r} buttons {box.buttons}, answered {answer}")
        s.screenshot("after exit")
        print(f"setup.exe exit code: {code}" + ("" if pages or boxes else " (no window was shown)"))
        print(f"screenshots: {os.path.abspath(s.shot_dir)}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
