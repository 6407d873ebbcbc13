#!/usr/bin/env python3
"""Screenshots of every page and dialog of the sample setup, in English and
in Russian, for the README's gallery (docs/gallery/*.png).

usage: gallery.py [--out DIR]      (scripts/gallery.sh builds first and calls this)

Each language runs in a fresh Windows XP machine: a fresh installation through
all pages (the directory chooser opened from the destination page on the way),
then a second run of the same setup over it, which shows the maintenance page
and, for a file that was changed after the first run, the overwrite question,
and a third run that removes the installation with the user's data.
Network mode runs in another machine per language, reached through its own
computer name: the machine selection dialog, the pages that name the machine,
the chooser on its administrative shares, and the second run's maintenance page.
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
from testbench import Box  # noqa: E402
from resource_ids import IDC_DEST_BROWSE, IDC_UNINSTALL, IDC_YES_TO_ALL, IDCANCEL  # noqa: E402
from wizard import CANCEL, CANCELLED, FINISH, NEXT, SETUP, Machine, Wizard, computer, host, shared_machine  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


class Run:
    def __init__(self, s, out, lang_tag):
        self.s, self.out, self.tag = s, out, lang_tag

    def save(self, name):
        """The whole screen, cut to the windows on it."""
        time.sleep(0.3)  # a new window paints its controls first
        reply = self.s.screenshot(name)
        if not reply["ok"]:
            raise RuntimeError(f"no screenshot for {name}: {reply}")
        shot = os.path.join(self.s.shot_dir, sorted(os.listdir(self.s.shot_dir))[-1])
        target = os.path.join(self.out, f"{self.tag}-{name}.png")
        subprocess.run(["convert", shot, "-fuzz", "3%", "-trim", "+repage", "-strip", target], check=True)
        print("wrote", os.path.relpath(target, TOP))

    def install(self, upgrade):
        """The first run shoots every page and the chooser; the second one, over
        the first, the maintenance page and the overwrite question."""
        w = Wizard(self.s)
        w.page("welcome")
        if not upgrade:
            self.save("1-welcome")
        w.press(NEXT)
        if upgrade:
            w.page("maintenance")
            self.save("7-maintenance")
            w.press(NEXT)
        w.page("destination")
        if not upgrade:
            self.save("2-destination")
            self.chooser(w, "3-chooser")
        w.press(NEXT)
        w.page("components")
        if not upgrade:
            self.save("4-components")
        w.press(NEXT)
        w.page("ready")
        if not upgrade:
            self.save("5-ready")
        w.press(NEXT)
        # Questions on the way: the new directory (first run), the overwrite of
        # a changed file (second run); each is answered Yes.
        while isinstance(got := w.wait("finish", timeout=120), Box):
            if any(c["id"] == IDC_YES_TO_ALL for c in got.children):
                self.save("8-overwrite")
            elif not upgrade:
                self.save("6-question")
            w.answer(got, "YES")
        assert got is not None, f"the setup ended with {w.exit_code}"
        if not upgrade:
            self.save("9-finish")
        w.press(FINISH)
        _, code = w.end()
        assert code == 0, code


    def remove(self):
        """The removal: the welcome page with its box ticked, the maintenance
        page with full removal, its question, and the message at the end."""
        w = Wizard(self.s)
        w.page("welcome")
        w.tick(IDC_UNINSTALL)
        self.save("10-removal-welcome")
        w.press(NEXT)
        w.page("maintenance")
        self.save("11-removal")
        w.press(NEXT)
        w.answer(self.question(w, "12-full-removal-question"), "YES")
        w.answer(self.question(w, "13-removed"), "OK")
        _, code = w.end()
        assert code == 0, code

    def chooser(self, w, name):
        """The directory chooser behind Browse, shot, then cancelled."""
        w.press(IDC_DEST_BROWSE)
        reply = self.s.cmd("waitwindow", 30000, *self.s.seen, timeout=60)
        assert reply["ok"], reply
        self.s.seen.append(reply["window"]["hwnd"])  # closing, it is no new window
        self.save(name)
        assert self.s.cmd("click", reply["window"]["hwnd"], f"#{IDCANCEL}")["ok"]

    def question(self, w, name):
        box = w.box(timeout=60)
        self.save(name)
        return box

    def network(self):
        """-ni without a name: the selection dialog, then an installation onto
        the machine it offers, then a second run that finds it."""
        for second in (False, True):
            w = Wizard(self.s, SETUP, "-ni")
            dialog = w.box()
            if not second:
                self.save("n1-select")
            self.s.press(dialog, "OK")
            w.page("welcome")
            if not second:
                self.save("n2-welcome")
            w.press(NEXT)
            if second:
                w.page("maintenance")
                self.save("n6-maintenance")
                w.press(CANCEL)
                assert w.end()[1] == CANCELLED
                return
            w.page("destination")
            self.save("n3-destination")
            self.chooser(w, "n4-chooser")
            w.press(NEXT)
            w.page("components")
            w.press(NEXT)
            w.page("ready")
            w.press(NEXT)
            while isinstance(got := w.wait("finish", timeout=120), Box):
                w.answer(got, "YES")
            assert got is not None, f"the setup ended with {w.exit_code}"
            self.save("n5-finish")
            w.press(FINISH)
            assert w.end()[1] == 0


def change_installed_file(s):
    """A file of the installation that somebody edited after it was installed."""
    path = host(s, r"C:\QZ\Server\readme.txt")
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
    for tag in ("en", "ru"):
        with Machine(f"gallery-{tag}", "xp32", tag) as s:
            run = Run(s, opts.out, tag)
            run.install(upgrade=False)
            change_installed_file(s)
            run.install(upgrade=True)
            run.remove()
    for tag in ("en", "ru"):
        with Machine(f"gallery-net-{tag}", "xp32", tag) as s:
            shared_machine(s, computer(s))
            Run(s, opts.out, tag).network()
    return 0


if __name__ == "__main__":
    sys.exit(main())
