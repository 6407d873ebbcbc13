"""The copy step of the real sample setup under Wine, driven through its
wizard: the overwrite rules with the Yes / No / Yes to all question, a file
held open by another program, the directory chooser behind the destination
page's Browse button, and the trial run of "-nc".

The machines keep the local time of ZONE, not the host's, so that the times
the question shows are known to be local ones.
"""
import datetime
import os
import time
import unittest
import zoneinfo

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import FOLDER, MADE
from resource_ids import (IDC_CHOOSE_DIRS, IDC_CHOOSE_DIRS_LABEL, IDC_CHOOSE_DRIVES, IDC_CHOOSE_DRIVES_LABEL,
                          IDC_CHOOSE_NETWORK, IDC_CHOOSE_PATH, IDC_CHOOSE_PROMPT, IDC_COMP_1, IDC_DEST_BROWSE,
                          IDC_DEST_DIR, IDC_INSTALL_SERVICES, IDC_QUESTION, IDC_YES_TO_ALL, IDCANCEL, IDOK)
from wizard import FINISH, NEXT, SAMPLE_TREE, SETUP, Machine, Wizard, host, install, read_ini
from testbench import Box  # importable once wizard is

ZONE = "Asia/Yekaterinburg"  # UTC+5 all year
UNPACK = "C:\\$QZSRVS$.TMP\\"
DOCS = IDC_COMP_1  # the box of the sample's Documentation, its first component
FIXED = 0x08  # the chooser's item data of a fixed disk
# Every file of the sample package below the installation directory, by
# component: its directory ("d") and the file's own "ASubDir".
PLACES = {
    "Main": ["qzsvc.exe", "readme.txt", "Data\\Main\\brimlet.ini", "velmserv.ini", "brimlet.dll", "qzsupgr.dll",
             "qzsvc.ini", "plant.cfg", "qz.cfg", "Archive\\qzarc.exe", "qzmon.exe"],
    "Bases": ["Data\\Servers\\Tags\\tags.db", "Data\\Servers\\alarms.db"],
    "Docs": ["Docs\\manual.txt"],
}
TEXTS = {
    "en": {
        "attention": "ATTENTION!",
        "newer": "File {path} already exists and is newer than the  source one\n({target} > {source} ). "
                 "Overwrite it?\nIs you answer <no> current copy remains.",
        "in use": "File {path} is in use by some application.\nRetry overwriting?",
        "copy error": "Error copying file {source}\nto {target}. Error code is {code}.",
        "error caption": "Installation error (QZ SCADA Server 2.3).",
        "aborted": "Installation will be aborted",
        "create": "Directory {dir} does not exist.\nCreate?",
        "not started": "setupStartService(): Cannot start service '{name}' (2)!",  # ERROR_FILE_NOT_FOUND
    },
    "ru": {
        "attention": "ВНИМАНИЕ!",
        "newer": "Файл {path} уже существует и имеет более позднюю дату, чем \nисходный ( {target} > {source} ). "
                 "Перезаписать его?  \nЕсли ответите <нет>, будет сохранена текущая копия.",
    },
}
# The question's buttons say the same in both languages.
QUESTION_BUTTONS = ["Да", "Нет", "Да для всех"]


def package_file(name):
    section = next(s for s, places in PLACES.items() if any(p.split("\\")[-1] == name for p in places))
    return os.path.join(SAMPLE_TREE, section, name)


def place(name):
    return next(p for places in PLACES.values() for p in places if p.split("\\")[-1] == name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def alter(path, mtime, data=b"; the user's own line\r\n"):
    """Makes an installed file differ from the package's and gives it the last-write time mtime."""
    if data is not None:
        with open(path, "ab") as f:
            f.write(data)
    os.utime(path, ns=(int(mtime * 1e9),) * 2)


def shown_time(mtime):
    """A last-write time as the question shows it: at the 2 s of DOS times,
    in the machine's local time."""
    whole = int(mtime) & ~1
    return datetime.datetime.fromtimestamp(whole, zoneinfo.ZoneInfo(ZONE)).strftime("%d.%m.%Y %H:%M:%S")


def files_below(top):
    """Paths of every file below a host directory, relative to it, with backslashes."""
    return sorted(os.path.relpath(os.path.join(here, name), top).replace("/", "\\")
                  for here, _, names in os.walk(top) for name in names)


class ZonedMachine(Machine):
    """A machine whose local time is ZONE's."""

    def __enter__(self):
        super().__enter__()
        self.env["TZ"] = ZONE  # before Wine starts: the wineserver and every program keep it
        return self


def settle(s, hwnd, cid, label):
    """Screenshot of a dialog once it has handled what it was sent: its texts are final."""
    reply = s.cmd("waitcontrol", 10000, hwnd, f"#{cid}", *s.seen, timeout=40)
    assert reply["ok"], reply
    s.screenshot(label)


def question(s, box):
    """(caption, text, buttons) of a message box, or of the Yes / No / Yes to
    all question, whose text is its own control's; shot once settled."""
    text = next((c["text"] for c in box.children if c["id"] == IDC_QUESTION), None)
    if text is None:
        return box.caption, box.text, box.buttons
    settle(s, box.hwnd, IDC_QUESTION, "question")
    return box.caption, text, box.buttons


# The pages that may follow each page; the maintenance page only over an installation.
FOLLOWING = {"welcome": ("maintenance", "destination"), "maintenance": ("destination",),
             "destination": ("components",), "components": ("ready",)}


def to_ready(s, *args, docs=None, on_destination=None):
    """A run of the sample setup through its pages up to the installation:
    Next on each, Documentation ticked or not when docs says, on_destination
    called on the destination page. Returns the Wizard once the ready page's
    Next is pressed."""
    wizard = Wizard(s, SETUP, *args)
    expected = ("welcome",)
    while True:
        name = wizard.page(*expected).name
        if name == "destination" and on_destination:
            on_destination(wizard)
        if name == "components" and docs is not None:
            wizard.tick(DOCS, docs)
        wizard.press(NEXT)
        if name == "ready":
            return wizard
        # Only the pages after this one: it shows until the sheet has moved on.
        expected = FOLLOWING[name]


def to_finish(s, wizard, answer):
    """The windows that come after the ready page, each answered with
    answer(box), up to the finish page; then Finish. Returns ([(caption,
    text, buttons)], exit code)."""
    asked = []
    while isinstance(got := wizard.wait("finish"), Box):
        asked.append(question(s, got))
        wizard.answer(got, answer(got))
    assert got is not None, f"the setup ended ({wizard.exit_code}) before its finish page"
    wizard.press(FINISH)
    later, code = wizard.end()
    return asked + [(b.caption, b.text, b.buttons) for b in later], code


class OverwriteRules(unittest.TestCase):
    """Over an installation: a newer and different installed file of Main is
    asked about with both times; an equal one, or one newer only within the
    same 2 s, is replaced without a question; Bases keeps what it finds;
    velmserv.ini is always replaced."""

    def prepare(self, s, newer):
        """Installs (without the services, whose stop a later run would ask
        about first), then alters installed files; returns {name: the time
        given to the newer files}."""
        self.assertEqual(install(s, components={IDC_INSTALL_SERVICES: False})[2], 0)
        now = time.time()
        later = {name: (int(now) | 1) + 86400 * (3 + i) for i, name in enumerate(newer)}  # odd: rounded down
        for name, mtime in later.items():
            alter(host(s, FOLDER + place(name)), mtime)
        return later

    def expected_question(self, lang, name, mtime):
        return (TEXTS[lang]["attention"],
                TEXTS[lang]["newer"].format(path=FOLDER + place(name), target=shown_time(mtime),
                                            source=shown_time(os.path.getmtime(package_file(name)))),
                QUESTION_BUTTONS)

    def assert_package(self, s, name):
        installed = host(s, FOLDER + place(name))
        self.assertEqual(read(installed), read(package_file(name)), name)
        # A replaced file carries the package's time again.
        self.assertEqual(int(os.path.getmtime(installed)) & ~1, int(os.path.getmtime(package_file(name))) & ~1, name)

    def test_no_keeps_then_yes_to_all_replaces(self):
        with ZonedMachine("overwrite-en") as s:
            later = self.prepare(s, ["plant.cfg", "qz.cfg", "manual.txt"])
            ours = {name: read(host(s, FOLDER + place(name))) for name in later}
            # Different but within the source's 2 s; newer but the same bytes; Bases' files
            # older and different, or missing; the description newer and different.
            source = int(os.path.getmtime(package_file("readme.txt"))) & ~1
            alter(host(s, FOLDER + "readme.txt"), source + 1.99)
            alter(host(s, FOLDER + "qzsvc.ini"), time.time() + 86400, data=None)
            alter(host(s, FOLDER + place("tags.db")), time.time() - 86400 * 400, data=b"the user's tags")
            tags = read(host(s, FOLDER + place("tags.db")))
            os.remove(host(s, FOLDER + place("alarms.db")))
            alter(host(s, FOLDER + "velmserv.ini"), time.time() + 86400 * 9, data=b"[Mine]\r\nKept=1\r\n")

            # Documentation is not selected: its newer file is not asked about.
            asked, code = to_finish(s, to_ready(s), lambda box: "NO")
            self.assertEqual(code, 0)
            self.assertEqual(asked, [self.expected_question("en", name, later[name])
                                     for name in ("plant.cfg", "qz.cfg")])
            for name, data in ours.items():
                self.assertEqual(read(host(s, FOLDER + place(name))), data, name)
            for name in ("readme.txt", "qzsvc.ini", "alarms.db"):
                self.assert_package(s, name)
            self.assertEqual(read(host(s, FOLDER + place("tags.db"))), tags)
            self.assertNotIn("mine", read_ini(host(s, FOLDER + "velmserv.ini")))

            # Yes to all holds for the rest of the step, into the next component.
            asked, code = to_finish(s, to_ready(s, docs=True), lambda box: f"#{IDC_YES_TO_ALL}")
            self.assertEqual(code, 0)
            self.assertEqual(asked, [self.expected_question("en", "plant.cfg", later["plant.cfg"])])
            for name in later:
                self.assert_package(s, name)
            self.assertEqual(read(host(s, FOLDER + place("tags.db"))), tags)

    def test_yes_replaces_the_file_asked_about(self):
        with ZonedMachine("overwrite-ru", lang="ru") as s:
            later = self.prepare(s, ["plant.cfg", "qz.cfg"])
            asked, code = to_finish(s, to_ready(s), lambda box: "YES")
            self.assertEqual(code, 0)
            self.assertEqual(asked, [self.expected_question("ru", name, later[name]) for name in later])
            for name in later:
                self.assert_package(s, name)


class FileInUse(unittest.TestCase):
    """An installed file that another program holds open: the copy asks to
    retry; Yes retries, and once the file is free the copy completes; No stops
    the installation."""

    def test_retry_until_free_then_no(self):
        t = TEXTS["en"]
        with ZonedMachine("in-use") as s:
            self.assertEqual(install(s, components={IDC_INSTALL_SERVICES: False})[2], 0)
            target, source = FOLDER + "plant.cfg", UNPACK + "Main\\plant.cfg"
            in_use = (t["attention"], t["in use"].format(path=target), ["Yes", "No"])
            held = host(s, target)
            alter(held, time.time() - 86400)  # older: replaced without the overwrite question
            self.assertTrue(s.cmd("holdfile", target)["ok"])

            answers = iter(["YES", "release"])

            def answer(box):
                button = next(answers)
                if button == "release":  # asked again while held; now it is let go
                    self.assertTrue(s.cmd("release")["ok"])
                    button = "YES"
                return button
            asked, code = to_finish(s, to_ready(s), answer)
            self.assertEqual(asked, [in_use] * 2)
            self.assertEqual(code, 0)
            self.assertEqual(read(held), read(package_file("plant.cfg")))

            alter(held, time.time() - 86400)
            ours = read(held)
            self.assertTrue(s.cmd("holdfile", target)["ok"])
            wizard = to_ready(s)
            expected = [in_use, (t["error caption"], t["copy error"].format(source=source, target=target, code=32),
                                 ["OK"]),
                        ("", t["aborted"], ["OK"])]
            for want, button in zip(expected, ["NO", "OK", "OK"]):
                box = wizard.box()
                self.assertEqual(question(s, box), want)
                wizard.answer(box, button)
            self.assertEqual(wizard.end(), ([], 210))
            self.assertTrue(s.cmd("release")["ok"])
            self.assertEqual(read(held), ours)


class Chooser:
    """The directory chooser opened with the destination page's Browse button."""

    def __init__(self, s, wizard):
        self.s = s
        wizard.press(IDC_DEST_BROWSE)
        reply = s.cmd("waitwindow", 30000, *s.seen, timeout=60)
        assert reply["ok"], reply
        self.hwnd = reply["window"]["hwnd"]
        s.seen.append(self.hwnd)
        settle(s, self.hwnd, IDC_CHOOSE_DIRS, "chooser")

    def state(self):
        """(caption, {id: text}, directory list, selected, drive combo, selected);
        the items as (text, data)."""
        texts = self.s.cmd("texts", self.hwnd)
        lists = [self.s.cmd("items", self.hwnd, f"#{cid}") for cid in (IDC_CHOOSE_DIRS, IDC_CHOOSE_DRIVES)]
        return (texts["caption"], {c["id"]: c["text"] for c in texts["children"] if c["visible"]},
                *[x for reply in lists for x in ([(i["text"], i["data"]) for i in reply["items"]], reply["selected"])])

    def items(self, cid):
        return self.state()[2 if cid == IDC_CHOOSE_DIRS else 4]

    def select(self, cid, text, double=False):
        index = [item for item, _ in self.items(cid)].index(text)
        reply = self.s.cmd("select", self.hwnd, f"#{cid}", index, *(["double"] if double else []))
        assert reply["ok"], reply
        settle(self.s, self.hwnd, IDC_CHOOSE_DIRS, "chooser")

    def path(self):
        return self.state()[1][IDC_CHOOSE_PATH]

    def type(self, text):
        assert self.s.cmd("settext", self.hwnd, f"#{IDC_CHOOSE_PATH}", text)["ok"]

    def press(self, button):
        assert self.s.cmd("click", self.hwnd, f"#{button}")["ok"]

    def is_open(self):
        return self.s.cmd("texts", self.hwnd)["ok"]

    def closed(self, timeout=10):
        """True once the chooser has gone, within timeout seconds."""
        end = time.time() + timeout
        while self.is_open() and time.time() < end:
            time.sleep(0.1)
        return not self.is_open()


class DirectoryChooser(unittest.TestCase):
    """Browse on the destination page of a fresh machine with a second disk D:."""

    def test_navigate_refuse_cancel_and_install_into_the_choice(self):
        with ZonedMachine("chooser") as s:
            # Smaller than C:, so that the package is unpacked on C: still.
            d = s.mount_tmpfs(os.path.join(s.root, "d"), 64)
            s.set_drive("d", d)
            os.makedirs(os.path.join(d, "Data"))
            open(os.path.join(d, "notes.txt"), "w").close()
            for sub in ("Alpha/Inner", "Beta", ".cache"):
                os.makedirs(os.path.join(s.qz_dir, sub))
            self.shown = {}

            def browse(wizard):
                chooser = Chooser(s, wizard)
                self.check_navigation(chooser)
                self.check_refused_names(s, chooser)
                chooser.type("D:\\Elsewhere")
                chooser.press(IDCANCEL)
                self.assertTrue(chooser.closed())
                self.shown["after cancel"] = wizard.read("destination").text(IDC_DEST_DIR)
                chooser = Chooser(s, wizard)
                self.assertEqual(chooser.path(), "C:\\QZ\\Server")
                chooser.type("D:\\Data\\QZ Server")
                chooser.press(IDOK)
                self.assertTrue(chooser.closed())
                self.shown["after OK"] = wizard.read("destination").text(IDC_DEST_DIR)

            asked, code = to_finish(s, to_ready(s, on_destination=browse), lambda box: "YES")
            self.assertEqual(self.shown, {"after cancel": "C:\\QZ\\Server", "after OK": "D:\\Data\\QZ Server"})
            chosen = "D:\\Data\\QZ Server\\"
            self.assertEqual(asked, [("ATTENTION!", TEXTS["en"]["create"].format(dir=chosen), ["Yes", "No"])])
            self.assertEqual(code, 0)
            # Every component's files: Documentation is selected on a fresh machine.
            # The services run from there and have written their logs.
            self.assertEqual(files_below(os.path.join(d, "Data", "QZ Server")),
                             sorted([p for places in PLACES.values() for p in places] +
                                    [MADE, "Archive\\qzarc.log", "qzsvc.log"]))
            self.assertFalse(os.path.exists(host(s, FOLDER)))

    def check_navigation(self, chooser):
        caption, texts, dirs, dir_selected, drives, drive_selected = chooser.state()
        self.assertEqual(caption, "QZ SCADA Server 2.3 installation")
        labels = (IDC_CHOOSE_PROMPT, IDC_CHOOSE_PATH, IDC_CHOOSE_DIRS_LABEL, IDC_CHOOSE_DRIVES_LABEL, IDOK, IDCANCEL)
        self.assertEqual({i: texts.get(i) for i in labels},
                         {IDC_CHOOSE_PROMPT: "Choose installation path.", IDC_CHOOSE_PATH: "C:\\QZ\\Server",
                          IDC_CHOOSE_DIRS_LABEL: "Directories:", IDC_CHOOSE_DRIVES_LABEL: "Drives:", IDOK: "OK",
                          IDCANCEL: "Cancel"})
        self.assertEqual(texts.get(IDC_CHOOSE_NETWORK), "Network")  # every drive type is offered, network drives too
        # The path's ancestors that exist (C:\QZ\Server does not yet), the last
        # of them selected, then its subdirectories: no files, nothing hidden by a dot.
        self.assertEqual(dirs[:2], [("C:", 0), ("C:\\QZ", 0)])
        self.assertEqual(sorted(dirs[2:]), [("C:\\QZ\\Alpha", 1), ("C:\\QZ\\Beta", 1)])
        self.assertEqual(dir_selected, 1)
        self.assertEqual((drives, drive_selected), ([("c:", FIXED), ("d:", FIXED)], 0))

        chooser.select(IDC_CHOOSE_DIRS, "C:\\QZ\\Alpha")
        self.assertEqual(chooser.path(), "C:\\QZ\\Alpha")
        chooser.select(IDC_CHOOSE_DIRS, "C:\\QZ\\Alpha", double=True)
        self.assertEqual(chooser.state()[2:4],
                         ([("C:", 0), ("C:\\QZ", 0), ("C:\\QZ\\Alpha", 0), ("C:\\QZ\\Alpha\\Inner", 1)], 2))
        chooser.select(IDC_CHOOSE_DIRS, "C:")
        self.assertEqual(chooser.path(), "C:\\")
        chooser.select(IDC_CHOOSE_DRIVES, "d:")
        _, texts, dirs, dir_selected, _, drive_selected = chooser.state()
        self.assertEqual((texts[IDC_CHOOSE_PATH], dirs, dir_selected, drive_selected),
                         ("d:\\", [("d:", 0), ("d:\\Data", 1)], 0, 1))

    def check_refused_names(self, s, chooser):
        for name in ("C:\\A?B", "C:\\"):
            with self.subTest(name=name):
                chooser.type(name)
                chooser.press(IDOK)
                box = s.next_box()
                s.press(box, "OK")
                self.assertEqual((box.caption, box.text, box.buttons),
                                 ("ВНИМАНИЕ!", name + "\n- bad directory name!", ["OK"]))
                settle(s, chooser.hwnd, IDC_CHOOSE_DIRS, "chooser")
                self.assertTrue(chooser.is_open())
                self.assertEqual(chooser.path(), name)


class NoCopy(unittest.TestCase):
    """"-nc": every file goes to TEMP on the installation's drive and is
    deleted there again; the installation directory gets the Data skeleton and
    the installation record only. The services are created all the same, and
    their programs, never copied, cannot start."""

    def test_trial_copies_leave_nothing(self):
        with ZonedMachine("no-copy", template="win7-64") as s:
            folder, temp = "C:\\QZ\\Server64\\", host(s, "C:\\TEMP")
            os.makedirs(temp)
            # An older file of the package's name already there goes too; another stays.
            for name in ("qz.cfg", "mine.txt"):
                with open(os.path.join(temp, name), "w") as f:
                    f.write("not the package's")
                os.utime(os.path.join(temp, name), (time.time() - 86400,) * 2)
            asked, code = to_finish(s, to_ready(s, "-nc"), lambda box: "YES" if box.asks() else "OK")
            self.assertEqual(asked, [("ATTENTION!", TEXTS["en"]["create"].format(dir=folder), ["Yes", "No"])] +
                             [(TEXTS["en"]["error caption"], TEXTS["en"]["not started"].format(name=name), ["OK"])
                              for name in ("QzAcquisition", "QzArchive")])
            self.assertEqual(code, 0)
            self.assertEqual(files_below(temp), ["mine.txt"])
            self.assertEqual(files_below(host(s, folder)), sorted(["Data\\Main\\brimlet.ini", MADE, "velmserv.ini"]))
            self.assertEqual(list(read_ini(host(s, folder + "velmserv.ini"))), ["info"])
            self.assertEqual(list(read_ini(host(s, folder + "Data\\Main\\brimlet.ini"))), ["main"])
            for data in ("Main", "Servers", "Protected", "Wksta"):
                self.assertTrue(os.path.isdir(host(s, folder + "Data\\" + data)), data)


if __name__ == "__main__":
    unittest.main()
