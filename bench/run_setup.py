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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import BIN_DIR, Scenario  # noqa: E402


NEXT, FINISH = 12324, 12325  # the property sheet's buttons


def is_sheet(box):
    return any(c["id"] == NEXT for c in box.children)


def visible_texts(texts):
    return [c["text"] for c in texts["children"] if c["visible"] and c["text"] and c["class"].lower() == "static"]


def drive_sheet(s, box, shown):
    """Presses Next on every page, Finish on the last; returns when the sheet
    shows a message box or closes. The sheet stays one window: it is watched
    again for each page, and each page is pressed once."""
    s.seen.remove(box.hwnd)
    pressed = None
    while True:
        texts = s.cmd("texts", box.hwnd, timeout=600)
        if "children" not in texts:
            return shown  # the sheet has closed
        page = visible_texts(texts)
        if page != pressed:
            time.sleep(0.5)  # the sheet posts its button changes: let them arrive
            print(f"page {shown}: [{texts['caption']}] {page[:3]}")
            s.screenshot("page")
            finish = any(c["id"] == FINISH and c["visible"] for c in texts["children"])
            s.cmd("click", box.hwnd, f"#{FINISH if finish else NEXT}")
            pressed = page
            shown += 1
        reply = s.cmd("waitwindow", 1000, box.hwnd, *s.seen, timeout=60)
        if reply.get("ok") or reply.get("error") == "exited":
            return shown  # a message box came up, or the setup ended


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
            box = s.next_box(timeout=120)
            if box is None:
                break
            shown += 1
            if is_sheet(box):
                shown = drive_sheet(s, box, shown)
                continue
            print(f"box {shown}: [{box.caption}] {box.text!r} buttons {box.buttons}")
            s.press(box, "YES" if "Yes" in box.buttons or "Да" in box.buttons else "OK")
        code = s.wait_exit()
        s.screenshot("after exit")
        print(f"setup.exe exit code: {code}" + ("" if shown else " (no window was shown)"))
        print(f"screenshots: {os.path.abspath(s.shot_dir)}")
        return 0


if __name__ == "__main__":
    sys.exit(main())
