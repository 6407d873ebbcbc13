#!/usr/bin/env python3
"""Screenshots of every page and dialog of the sample setup, in English and
in Russian, for the README's gallery (docs/gallery/*.png).

usage: gallery.py [--out DIR]      (scripts/gallery.sh builds first and calls this)

Each language runs in a fresh Windows XP machine: a fresh installation through
all pages (the directory chooser opened from the destination page on the way),
then a second run of the same setup over it, which shows the maintenance page
and, for a file that was changed after the first run, the overwrite question.
Every picture is cut to the window (the desktop's plain colour trimmed away).
The two watermark pictures that the setup carries are added as they are built
(build/artwork): the sheet keeps them for pages that hide their header, which
these pages do not, so they are not on the screenshots.
"""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import RUSSIAN, WIZARD_FINISH, WIZARD_NEXT, Scenario  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SETUP = r"C:\qz\sample-setup.exe"
# A control that only the page has, by page.
PAGES = {"welcome": 1007, "maintenance": 1008, "destination": 1013, "components": 1072, "ready": 1042,
         "finish": 1059}


class Run:
    def __init__(self, s, out, lang_tag):
        self.s, self.out, self.tag = s, out, lang_tag

    def save(self, name):
        """The whole screen, cut to the windows on it."""
        reply = self.s.screenshot(name)
        if not reply["ok"]:
            raise RuntimeError(f"no screenshot for {name}: {reply}")
        shot = os.path.join(self.s.shot_dir, sorted(os.listdir(self.s.shot_dir))[-1])
        target = os.path.join(self.out, f"{self.tag}-{name}.png")
        subprocess.run(["convert", shot, "-fuzz", "3%", "-trim", "+repage", "-strip", target], check=True)
        print("wrote", os.path.relpath(target, TOP))

    def sheet(self):
        reply = self.s.cmd("waitwindow", 30000)
        assert reply["ok"], reply
        return reply["window"]["hwnd"]

    def wait_page(self, sheet, page, timeout=60):
        """Waits until the page's own control is visible and the sheet has settled."""
        end = time.time() + timeout
        while time.time() < end:
            texts = self.s.cmd("texts", sheet, timeout=timeout)
            if any(c["id"] == PAGES[page] and c["visible"] for c in texts.get("children", [])):
                time.sleep(0.7)  # posted button and title changes arrive after the page
                return
            time.sleep(0.2)
        raise AssertionError(f"page {page} did not show")

    def other_window(self, sheet, timeout=30):
        reply = self.s.cmd("waitwindow", int(timeout * 1000), sheet, timeout=timeout + 30)
        assert reply["ok"], reply
        time.sleep(0.5)
        return reply["window"]["hwnd"]

    def click(self, hwnd, control):
        assert self.s.cmd("click", hwnd, f"#{control}")["ok"]

    def install(self, upgrade):
        s = self.s
        s.start(exe=SETUP)
        sheet = self.sheet()
        self.wait_page(sheet, "welcome")
        if not upgrade:
            self.save("1-welcome")
        self.click(sheet, WIZARD_NEXT)
        if upgrade:
            self.wait_page(sheet, "maintenance")
            self.save("7-maintenance")
            self.click(sheet, WIZARD_NEXT)
        self.wait_page(sheet, "destination")
        if not upgrade:
            self.save("2-destination")
            self.click(sheet, 1005)  # Browse
            chooser = self.other_window(sheet)
            self.save("3-chooser")
            self.click(chooser, 2)
            time.sleep(0.5)
        self.click(sheet, WIZARD_NEXT)
        self.wait_page(sheet, "components")
        if not upgrade:
            self.save("4-components")
        self.click(sheet, WIZARD_NEXT)
        self.wait_page(sheet, "ready")
        if not upgrade:
            self.save("5-ready")
        self.click(sheet, WIZARD_NEXT)
        # Questions on the way: the new directory (first run), the upgrade and
        # the overwrite of a changed file (second run); each is answered Yes.
        while True:
            reply = s.cmd("waitwindow", 2000, sheet, timeout=60)
            if not reply["ok"]:
                texts = s.cmd("texts", sheet)
                if any(c["id"] == PAGES["finish"] for c in texts.get("children", []) if c["visible"]) or \
                   any(c["id"] == WIZARD_FINISH and c["visible"] for c in texts.get("children", [])):
                    break
                continue
            box = reply["window"]["hwnd"]
            time.sleep(0.5)
            texts = s.cmd("texts", box)
            ids = [c["id"] for c in texts["children"]]
            if 1060 in ids:
                self.save("8-overwrite")
            elif not upgrade:
                self.save("6-question")
            self.click(box, 6)  # Yes
            time.sleep(0.5)
        time.sleep(0.7)
        if not upgrade:
            self.save("9-finish")
        self.click(sheet, WIZARD_FINISH)
        code = s.wait_exit(60)
        assert code == 0, code


def change_installed_file(s):
    """A file of the installation that somebody edited after it was installed."""
    path = os.path.join(s.prefix, "drive_c")
    for part in ("QZ", "Server", "readme.txt"):  # Windows names ignore case, the host's do not
        path = os.path.join(path, next(n for n in os.listdir(path) if n.lower() == part.lower()))
    with open(path, "a") as f:
        f.write("\nLocal note of the plant's administrator.\n")
    later = time.time() + 86400
    os.utime(path, (later, later))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(TOP, "docs", "gallery"))
    opts = parser.parse_args()
    os.makedirs(opts.out, exist_ok=True)
    for tag in ("en", "ru"):
        source = os.path.join(TOP, "build", "artwork", f"watermark_{tag}.bmp")
        target = os.path.join(opts.out, f"{tag}-0-watermark.png")
        subprocess.run(["convert", source, "-strip", target], check=True)
        print("wrote", os.path.relpath(target, TOP))
    for tag, lang in (("en", "C.UTF-8"), ("ru", RUSSIAN)):
        with Scenario(f"gallery-{tag}", lang=lang, screen=(1024, 768)) as s:
            s.place("sample-setup.exe")
            run = Run(s, opts.out, tag)
            run.install(upgrade=False)
            change_installed_file(s)
            run.install(upgrade=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
