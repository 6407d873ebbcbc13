"""Drives the setup's wizard the way a person would: waits for a page, reads
it, presses its buttons, answers the message boxes between the pages.

The wizard is one property sheet (a top-level dialog) whose pages swap inside
it. A page counts as shown once a control of its own is visible and the sheet
has handled what the page posted (its buttons, its title); it is shot then.
"""
import json
import os
import shutil
import time

from testbench import BIN_DIR, RUSSIAN, Box, Scenario
from resource_ids import (ID_PSBACK, ID_PSFINISH, ID_PSNEXT, IDC_COMP_HEADING, IDC_DEST_DIR, IDC_MAINT_CAPTION,
                          IDC_READY_TEXT, IDC_WELCOME_WHAT, IDCANCEL, setup_constant)

BACK, NEXT, FINISH, CANCEL = ID_PSBACK, ID_PSNEXT, ID_PSFINISH, IDCANCEL  # the sheet's buttons
CANCELLED = setup_constant("SETUP_EXIT_CANCELLED")  # the exit code of a run that Cancel ended, before or after work
# A control that only this page shows; the finish page is known by its Finish button.
PAGE_KEYS = {"welcome": IDC_WELCOME_WHAT, "maintenance": IDC_MAINT_CAPTION, "destination": IDC_DEST_DIR,
             "components": IDC_COMP_HEADING, "ready": IDC_READY_TEXT, "finish": FINISH}
FIXTURES = os.path.join(BIN_DIR, "fixtures")
SAMPLE_TREE = os.path.join(os.path.dirname(os.path.abspath(BIN_DIR)), "sample", "tree")
SETUP = r"C:\qz\sample-setup.exe"


class Machine(Scenario):
    """A scenario for one (template, language) with the sample setup and the
    reader in C:\\qz."""

    def __init__(self, name, template="xp32", lang="en", **options):
        super().__init__(name, template=template, lang=RUSSIAN if lang == "ru" else "C.UTF-8", **options)

    def __enter__(self):
        super().__enter__()
        # Windows opens text documents with Notepad; Wine's prefix knows the
        # program (txtfile) but not the extension.
        self.add_registry("system.reg", r"Software\\Classes\\.txt", {"": "txtfile"})
        self.place("sample-setup.exe")
        self.place("readback.exe")
        return self

    def place_fixture(self, name):
        shutil.copy(os.path.join(FIXTURES, name), self.qz_dir)
        return "C:\\qz\\" + name


class Page:
    """One page as shown: the sheet's caption and the page's controls by id."""

    def __init__(self, name, texts):
        self.name = name
        self.caption = texts["caption"]
        self.controls = {}
        for c in texts["children"]:  # a visible control wins over a hidden page's of the same id
            if c["visible"] or c["id"] not in self.controls:
                self.controls[c["id"]] = c

    def text(self, cid):
        return self.controls[cid]["text"]

    def visible(self, cid):
        return cid in self.controls and self.controls[cid]["visible"]

    def checked(self, cid):
        return self.controls[cid].get("checked") == 1

    def enabled(self, cid):
        return self.controls[cid]["enabled"]

    def texts(self, ids):
        """{id: text} of the visible controls among ids."""
        return {i: self.text(i) for i in ids if self.visible(i)}

    def boxes(self, ids):
        """The visible check boxes among ids: [(id, text, checked)]."""
        return [(i, self.text(i), self.checked(i)) for i in ids if self.visible(i)]

    def __repr__(self):
        return f"Page({self.name}, {self.caption!r})"


class Wizard:
    """One run of a setup program through its sheet."""

    def __init__(self, s, exe=SETUP, *args, env=None):
        self.s = s
        self.sheet = None
        self.exit_code = None
        self.boxes = []  # every message box met, in order
        s.start(*args, exe=exe, env=env)

    def wait(self, *names, timeout=60):
        """Waits for one of the pages names; returns that Page, or the Box
        that came up first (unanswered), or None when the setup ended first
        (exit_code set)."""
        while self.sheet is None:
            reply = self.s.cmd("waitwindow", int(timeout * 1000), *self.s.seen, timeout=timeout + 30)
            if not reply["ok"]:
                return self._ended(reply)
            hwnd = reply["window"]["hwnd"]
            self.s.seen.append(hwnd)
            texts = self.s.cmd("texts", hwnd)
            if not any(c["id"] == NEXT for c in texts.get("children", [])):
                return self._box(hwnd)
            self.sheet = hwnd
        keys = ",".join(f"#{PAGE_KEYS[n]}" for n in names)
        reply = self.s.cmd("waitcontrol", int(timeout * 1000), self.sheet, keys, *self.s.seen, timeout=timeout + 30)
        if reply.get("error") == "window":
            self.s.seen.append(reply["window"]["hwnd"])
            return self._box(reply["window"]["hwnd"])
        if not reply["ok"]:
            return self._ended(reply)
        name = next(n for n in names if PAGE_KEYS[n] == reply["id"])
        page = Page(name, self.s.cmd("texts", self.sheet))
        self.s.screenshot(name)
        return page

    def page(self, *names, timeout=60):
        """One of the pages names, which must come without a box before it."""
        got = self.wait(*names, timeout=timeout)
        assert isinstance(got, Page), f"expected the page {names}, got {got!r} (exit {self.exit_code})"
        return got

    def _ended(self, reply):
        if reply.get("error") == "exited":
            self.exit_code = reply["exitcode"]
            return None
        raise AssertionError(f"nothing shown: {reply}")

    def _box(self, hwnd):
        texts = self.s.cmd("texts", hwnd)
        box = Box(hwnd, texts.get("caption", ""), texts.get("children", []))
        self.s.screenshot(box.caption or "box")
        self.boxes.append(box)
        return box

    def press(self, button):
        reply = self.s.cmd("click", self.sheet, f"#{button}")
        assert reply["ok"], reply

    def tick(self, cid, state=True):
        reply = self.s.cmd("check", self.sheet, f"#{cid}", int(state))
        assert reply["ok"], reply

    def type(self, cid, text):
        reply = self.s.cmd("settext", self.sheet, f"#{cid}", text)
        assert reply["ok"], reply

    def read(self, name):
        return Page(name, self.s.cmd("texts", self.sheet))

    def answer(self, box, button):
        self.s.press(box, button)

    def box(self, timeout=30):
        """The next message box, which must come before the setup ends."""
        got = self.s.next_box(timeout)
        assert got is not None, f"the setup ended ({self.s.exit_code}) without a message box"
        self.boxes.append(got)
        return got

    def end(self, answer="OK", timeout=60):
        """After the sheet has closed: answers the boxes that still come; returns
        (those boxes, exit code)."""
        later = []
        while (box := self.s.next_box(timeout)) is not None:
            later.append(box)
            self.boxes.append(box)
            self.s.press(box, answer)
        return later, self.s.wait_exit()


ORDER = ("welcome", "maintenance", "destination", "components", "ready", "finish")


def install(s, exe=SETUP, env=None, directory=None, tick=(), answers=None, args=(), components=None, timeout=60,
            on_page=None):
    """A whole installation as a person accepting the defaults makes it: Next
    on every page, the directory typed when given, the components page's boxes
    set as components says ({id: checked}), the finish page's boxes in tick
    ticked, then Finish. Boxes are answered from answers (text -> button, or a
    function of the box that gives the button or None), else Yes when they ask
    (a Yes button), OK when they tell. Returns (pages by name, [(box, answer)],
    exit code); the run ends early when the setup does. args go to the setup's
    command line; timeout is the longest wait for the next page or box;
    on_page(page) is called on every page as it shows."""
    wizard = Wizard(s, exe, *args, env=env)
    pages, boxes = {}, []
    expected = ORDER[:1]
    choose = answers if callable(answers) else (lambda box: (answers or {}).get(box.text))
    while True:
        got = wizard.wait(*expected, timeout=timeout)
        if got is None:
            return pages, boxes, wizard.exit_code
        if isinstance(got, Box):
            button = choose(got) or ("YES" if got.asks() else "OK")
            boxes.append((got, button))
            wizard.answer(got, button)
            continue
        pages[got.name] = got
        if on_page:
            on_page(got)
        if got.name == "finish":
            for cid in tick:
                wizard.tick(cid)
            pages["finish"] = wizard.read("finish")  # with the ticks
            wizard.press(FINISH)
            later, code = wizard.end()
            return pages, boxes + [(b, "OK") for b in later], code
        if got.name == "destination" and directory is not None:
            wizard.type(IDC_DEST_DIR, directory)
        if got.name == "components":
            for cid, state in (components or {}).items():
                wizard.tick(cid, state)
        wizard.press(NEXT)
        # The welcome page leads to the maintenance page only over an installation.
        at = ORDER.index(got.name)
        expected = ORDER[at + 1:at + 3] if got.name == "welcome" else ORDER[at + 1:at + 2]


def readback(s, *queries):
    """Runs readback.exe in the machine; one parsed reply per query."""
    out = r"C:\qz\readback.json"
    s.start(out, *queries, exe=r"C:\qz\readback.exe")
    code = s.wait_exit()
    with open(s.host_path(out), encoding="utf-8") as f:
        replies = [json.loads(line) for line in f]
    os.remove(s.host_path(out))
    assert code == 0, (code, replies)
    return replies


def read_ini(path, encoding="cp1251"):
    """{section: {key: value}} of an INI file, names in lower case as the
    profile calls match them; the first of repeated keys counts."""
    sections, current = {}, None
    with open(path, encoding=encoding) as f:
        for line in f.read().splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1].lower(), {})
            elif "=" in line and current is not None and not line.startswith(";"):
                key, _, value = line.partition("=")
                current.setdefault(key.strip().lower(), value.strip())
    return sections


def host(s, windows_path):
    """Host path of a C:\\ path of the machine, letter case ignored as Wine
    does (the testbench's own C:\\qz is the installation's C:\\QZ)."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    path = os.path.join(s.prefix, "drive_c")
    for part in filter(None, windows_path[3:].split("\\")):
        names = os.listdir(path) if os.path.isdir(path) else []
        path = os.path.join(path, next((n for n in names if n.lower() == part.lower()), part))
    return path


HOLD_LOCK = r"C:\qz\hold.lock"


def _wait_until(condition, what, seconds=20):
    for _ in range(seconds * 10):
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError(f"waited in vain: {what}")


def hold_programs_mutex(s):
    """Starts the sample's holder (qzhold.exe), a running program of the
    product as the setup sees it: it holds the programs' mutex while the
    window driver holds its lock file. Returns once it holds it."""
    s.place("qzhold.exe")
    open(host(s, HOLD_LOCK), "w").close()
    assert s.cmd("holdfile", HOLD_LOCK)["ok"]
    s.start(HOLD_LOCK, exe=r"C:\qz\qzhold.exe")
    _wait_until(lambda: os.path.exists(host(s, HOLD_LOCK + ".held")), "the holder took the mutex")


def release_programs_mutex(s):
    """Lets the holder go (with every file the driver holds); returns once it
    has let go of the mutex."""
    assert s.cmd("release")["ok"]
    _wait_until(lambda: not os.path.exists(host(s, HOLD_LOCK + ".held")), "the holder let go")


def computer(s):
    """The machine's computer name, as it answers to it."""
    return readback(s, "computer")[0]["name"]


def shared_machine(s, name):
    """A second disk D:, and both disks shared as \\\\NAME\\C$ and \\\\NAME\\D$: the
    machine as network mode reaches it by that name."""
    drive_d = os.path.join(s.root, "drive_d")
    os.makedirs(drive_d, exist_ok=True)
    s.set_drive("d", drive_d)
    s.share_drives(name, "CD")


def plant_links_outside(s, folder, content):
    """A folder C:\\Outside with keep.txt (holding content), linked from inside
    the installation: Data\\Servers\\Outside to the folder, Data\\Main\\keep.txt to
    the file (Unix links, as a user could make them). Returns the folder's host path."""
    outside = host(s, "C:\\Outside")
    os.makedirs(outside)
    with open(os.path.join(outside, "keep.txt"), "w") as f:
        f.write(content)
    os.symlink(outside, host(s, folder + "Data\\Servers") + "/Outside")
    os.symlink(os.path.join(outside, "keep.txt"), host(s, folder + "Data\\Main") + "/keep.txt")
    return outside
