"""The removal of the sample's installation through the wizard under Wine,
after a real installation (services created and running): the removal
texts of the welcome and maintenance pages, what goes and what stays with
and without full removal, the dry run of "-nr", the runs that stop (a
running program, a file held open) and the run that completes afterwards,
and a record or a directory that would lead the deletion elsewhere.

Services, shortcuts and the registry value are read back inside the machine
by readback.exe; files on the host.
"""
import os
import subprocess
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import FOLDER, KEY, MADE, NOT_INSTALLED, RECORD, SERVICE_QUERIES, VALUE, rewrite_record
from resource_ids import (IDC_FULL_REMOVAL, IDC_HOWTO, IDC_MAINT_CAPTION, IDC_MAINT_PRESENT, IDC_MAINT_STATUS,
                          IDC_TITLE, IDC_UNINSTALL, IDC_WELCOME_WHAT, IDYES)
from wizard import (BACK, CANCEL, CANCELLED, NEXT, SETUP, Machine, Wizard, hold_programs_mutex, host, install, plant_links_outside,
                    readback, release_programs_mutex)

RUNNING, STOPPED = "running", "stopped"
# What [Files] of the sample lists, below the installation directory.
LISTED = ["qzsvc.exe", "Archive\\qzarc.exe", "qzsupgr.dll", "brimlet.dll", "readme.txt", "plant.cfg", "qz.cfg",
          "Data\\Main\\brimlet.ini", "qzmon.exe"]
# What a removal without user data leaves: directories, volatile and unlisted files.
KEPT_FILES = ["qzsvc.ini", "Docs\\manual.txt", "Data\\Servers\\alarms.db", "Data\\Servers\\Tags\\tags.db", "qzsvc.log",
              "Archive\\qzarc.log"]  # the logs: written by the running services
KEPT_DIRS = ["Archive", "Docs", "Data\\Main", "Data\\Servers", "Data\\Protected", "Data\\Wksta"]
PAIRS = {
    "welcome": {
        IDC_TITLE: ("Welcome to the installation of QZ SCADA Server.",
                    "Добро пожаловать в программу установки Сервер SCADA QZ."),
        IDC_WELCOME_WHAT: ("This application will remove QZ SCADA Server from your computer. ",
                           "Это приложение удалит Сервер SCADA QZ с вашего компьютера. "),
        IDC_HOWTO: ("If you are willing to remove QZ Server press [>] or hit [Cancel] to quit.",
                    "Если вы желаете деинсталлировать Сервер QZ, нажмите [>], для выхода [Cancel/Отмена]."),
        IDC_UNINSTALL: ("Uninstall software", "Деинсталляция продукта"),
    },
    "install what": ("This application will install QZ SCADA Server to your computer. In the process of installation "
                     "you you have to answer a number of questions.",
                     "Это приложение установит Сервер SCADA QZ на ваш компьютер. В процессе установки вам нужно будет "
                     "ответить на несколько вопросов."),
    "maintenance": {
        IDC_MAINT_CAPTION: ("ATTENTION!", "ВНИМАНИЕ!"),
        IDC_MAINT_PRESENT: ("The software being installed is alreary present on this machine (version 2.3)!",
                            "На этой машине уже установлен данный пакет (версия 2.3)!"),
        IDC_HOWTO: ("If you really wand to remove it press [>], otherwise hit [Cancel] to quit.",
                    "Если действительно хотите удалить ПО нажмите [>], для отказа [Cancel/Отмена]."),
        IDC_MAINT_STATUS: ("", ""),
        IDC_FULL_REMOVAL: ("Full removal (with user data)", "Удалить вместе с пользовательскими данными"),
    },
    "in progress": ("Deinstallation in progress..", "Происходит деинсталляция пакета.."),
    "done": (("QZ SCADA Server", "Software successfully uninstalled."), ("Сервер SCADA QZ", "Продукт успешно удален.")),
    "statuses": (["Checking services..", "Removing services..", "Check running progs..", "Start menu cleanup..",
                  "File removal..", "Registry cleanup..", "Uninstall done."],
                 ["Проверка служб..", "Удаление служб..", "Проверка работы ПО..", "Очистка Старт-меню..",
                  "Удаление файлов..", "Очистка реестра..", "Деинсталляция завершена."]),
    # The shortcuts of the sample, by the key that the language reads (elnk0 or lnk0).
    "links": ((r"QZ Server\Read me.lnk", r"QZ Server\Data acquisition.lnk"),
              (r"Сервер QZ\Прочти меня.lnk", r"Сервер QZ\Сбор данных.lnk")),
}


def _pick(value, i):
    return {k: v[i] for k, v in value.items()} if isinstance(value, dict) else value[i]


TEXTS = {lang: {key: _pick(value, i) for key, value in PAIRS.items()} for i, lang in enumerate(("en", "ru"))}
FULL_QUESTION = ("Attention!", "You are going to perform full romval of software along with user data and "
                 "configuration. \nIf you didn't back up that data, it can be lost completely.\n\nProceed?")
PROGRAMS_QUESTION = ("ATTENTION!", "Some processes of the installation are still running!\nTerminate them and try "
                     "again.\nPress <NO> to abort.")
FILE_CAPTION, CLEANUP_CAPTION = "Installation file removal", "Start meny cleanup"


def services(s):
    """Each service's state, or the error code that says it is not installed."""
    states = {1: STOPPED, 4: RUNNING}
    return [r["code"] if "code" in r else states.get(r["state"], r["state"])
            for r in readback(s, *SERVICE_QUERIES)]


def stopped_at(s, log):
    """The system time in ms of the last stop that a service's program logged."""
    with open(host(s, log)) as f:
        return [int(ms) for what, ms in (line.split() for line in f.read().splitlines()) if what == "stop"][-1]


def programs_folder(s):
    return readback(s, "folder", "23")[0]["path"] + "\\"


def tree(s, folder):
    """{path below folder: "file", "dir" or "link"}, links not followed."""
    top, found = host(s, folder), {}
    for here, dirs, names in os.walk(top):
        for name in dirs + names:
            path = os.path.join(here, name)
            kind = "link" if os.path.islink(path) else "dir" if os.path.isdir(path) else "file"
            found[os.path.relpath(path, top).replace("/", "\\")] = kind
    return found


def state(s):
    """Everything of the installation that a removal could touch."""
    programs = programs_folder(s)
    return {"files": tree(s, FOLDER), "start menu": tree(s, programs), "services": services(s),
            "value": readback(s, "regsz", KEY, VALUE)[0]}


def start_removal(test, s, lang, full, args=()):
    """The welcome page offers the removal; its box switches the texts; the
    maintenance page shows the removal texts with full removal ticked; Next
    starts the removal with the box as asked. Returns the wizard."""
    t = TEXTS[lang]
    w = Wizard(s, SETUP, *args)
    welcome = w.page("welcome")
    test.assertEqual(welcome.text(IDC_WELCOME_WHAT), t["install what"])
    test.assertTrue(welcome.visible(IDC_UNINSTALL))
    w.tick(IDC_UNINSTALL)
    test.assertEqual(w.read("welcome").texts((IDC_TITLE, IDC_WELCOME_WHAT, IDC_HOWTO, IDC_UNINSTALL)), t["welcome"])
    w.press(NEXT)
    page = w.page("maintenance", "destination")
    test.assertEqual(page.name, "maintenance")  # nothing unpacked: no destination page
    test.assertEqual(page.texts((IDC_MAINT_CAPTION, IDC_MAINT_PRESENT, IDC_HOWTO, IDC_MAINT_STATUS, IDC_FULL_REMOVAL)),
                     t["maintenance"])
    test.assertTrue(page.checked(IDC_FULL_REMOVAL))
    test.assertEqual([b for b in (BACK, NEXT) if page.visible(b) and page.enabled(b)], [NEXT])
    if not full:
        w.tick(IDC_FULL_REMOVAL, False)
    w.press(NEXT)
    return w


def finish(test, w, lang, code=0):
    """The success message (or none), then the exit code."""
    if code == 0:
        box = w.box(timeout=90)
        test.assertEqual((box.caption, box.text), TEXTS[lang]["done"])
        test.assertEqual(w.read("maintenance").text(IDC_HOWTO), TEXTS[lang]["in progress"])
        w.answer(box, "OK")
    test.assertEqual(w.end(), ([], code))


def check_data_kept(test, s, folder):
    """After a removal without full removal: the listed files and the record
    are gone, the directories, data and volatile files are there."""
    left = tree(s, folder)
    for name in LISTED + ["velmserv.ini"]:
        test.assertNotIn(name, left)
    for name in KEPT_FILES:
        test.assertEqual(left.get(name), "file", name)
    for name in KEPT_DIRS:
        test.assertEqual(left.get(name), "dir", name)


def answer(test, w, expected, button):
    box = w.box(timeout=90)
    test.assertEqual((box.caption, box.text), expected)
    w.answer(box, button)


class Removal(unittest.TestCase):
    """A removal without full removal, from start to end, in both languages:
    services stopped and deleted, the language's shortcuts and their folder,
    the listed files and the record go; directories, data and volatile files,
    the registry key stay."""

    CASES = [("xp32", "en"), ("win7-64", "ru")]

    def test_removal_keeps_the_data(self):
        for template, lang in self.CASES:
            with self.subTest(template=template, lang=lang), Machine(f"removal-{template}-{lang}", template,
                                                                      lang) as s:
                folder = "C:\\QZ\\Server64\\" if template == "win7-64" else FOLDER
                self.assertEqual(install(s)[2], 0)
                self.assertEqual(services(s), [RUNNING, RUNNING])
                programs = programs_folder(s)
                links = TEXTS[lang]["links"]
                for link in links:
                    self.assertTrue(os.path.isfile(host(s, programs + link)), link)
                # The other language's shortcut name is not this run's to delete.
                other = TEXTS["en" if lang == "ru" else "ru"]["links"][0]
                if lang == "ru":
                    os.makedirs(os.path.dirname(host(s, programs + other)))
                    open(host(s, programs + other), "w").close()
                w = start_removal(self, s, lang, full=False)
                finish(self, w, lang)
                self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
                # The archive service depends on the acquisition: Windows stops
                # that only after it, though the record lists it first.
                archive, acquisition = (stopped_at(s, folder + log) for log in ("Archive\\qzarc.log", "qzsvc.log"))
                self.assertLessEqual(archive, acquisition)
                self.assertFalse(os.path.exists(host(s, programs + links[0].split("\\")[0])))
                if lang == "ru":
                    self.assertTrue(os.path.isfile(host(s, programs + other)))
                check_data_kept(self, s, folder)
                value, key = readback(s, "regsz", KEY, VALUE, "keyacl", KEY)
                self.assertEqual(value.get("code"), 2)  # the value is gone
                self.assertIn("aces", key)  # the key is still there
                # Nothing found any more: the next run offers no removal.
                w = Wizard(s)
                self.assertFalse(w.page("welcome").visible(IDC_UNINSTALL))
                w.press(CANCEL)
                self.assertEqual(w.end(), ([], CANCELLED))
                # What the removal kept is the administrators': a new installation
                # goes in beside it and leaves the data as it was.
                def content(name):
                    with open(host(s, folder + name), "rb") as f:
                        return f.read()
                data = {name: content(name) for name in KEPT_FILES if name.startswith("Data")}
                self.assertEqual(install(s)[2], 0)
                self.assertEqual(services(s), [RUNNING, RUNNING])
                for name, kept in data.items():
                    self.assertEqual(content(name), kept, name)


class FullRemoval(unittest.TestCase):
    """The dry run of "-nr" with full removal, the full-removal question
    answered No and Yes, and on the way a record whose "Dir" leads out of the
    installation directory; a link inside it survives with its target."""

    def test_dry_run_question_and_full_removal(self):
        with Machine("full-removal") as s:
            self.assertEqual(install(s)[2], 0)
            before = state(s)
            self.assertEqual(before["services"], [RUNNING, RUNNING])

            # -nr: every status in turn, services stopped but installed, nothing deleted.
            w = start_removal(self, s, "en", full=True, args=("-nr",))
            box = w.box(timeout=90)
            self.assertEqual((box.caption, box.text), FULL_QUESTION)
            # Yes is pressed by the watch itself, which reads from that moment on.
            watched = s.cmd("watch", w.sheet, f"#{IDC_MAINT_STATUS}", "#9999", 90000, 5, box.hwnd, f"#{IDYES}",
                            timeout=120)
            self.assertEqual(watched.get("error"), "window", watched)  # the success message came up
            self.assertEqual([text for _, text in watched["changes"] if text], TEXTS["en"]["statuses"])
            finish(self, w, "en")
            after = state(s)
            self.assertEqual(after["services"], [STOPPED, STOPPED])
            self.assertEqual({k: v for k, v in after.items() if k != "services"},
                             {k: v for k, v in before.items() if k != "services"})

            # Full removal not confirmed: nothing changes.
            before = after
            w = start_removal(self, s, "en", full=True)
            answer(self, w, FULL_QUESTION, "NO")
            finish(self, w, "en", code=212)
            self.assertEqual(state(s), before)

            # A "Dir" of the record that leads out: the removal stops before
            # its first deletion; the file outside, the services and every
            # installed file stay.
            victim = host(s, "C:\\Victims\\victim.dll")
            os.makedirs(os.path.dirname(victim))
            with open(victim, "w") as f:
                f.write("not the product's")
            # The last line of [Files]: had it been checked only when met, the others would be gone.
            original = rewrite_record(s, b"qzmon.exe=qzmon.exe", b"qzmon.exe=qzmon.exe\r\nvictim.dll=victim.dll",
                                      b"\r\n[victim.dll]\r\nDir=..\\..\\Victims\r\n")
            w = start_removal(self, s, "en", full=True)
            answer(self, w, FULL_QUESTION, "YES")
            answer(self, w, (FILE_CAPTION, "The path C:\\QZ\\Server\\..\\..\\Victims\\victim.dll does not name a file "
                                           "inside the installation directory C:\\QZ\\Server.\nNo file has been "
                                           "deleted."), "OK")
            finish(self, w, "en", code=212)
            with open(victim) as f:
                self.assertEqual(f.read(), "not the product's")
            self.assertEqual(state(s), before)

            # Full removal with links inside: the directory goes with the data;
            # what the links point at stays as it was.
            with open(host(s, RECORD), "wb") as f:
                f.write(original)
            outside = plant_links_outside(s, FOLDER, "outside")
            w = start_removal(self, s, "en", full=True)
            answer(self, w, FULL_QUESTION, "YES")
            # Wine cannot remove a link itself (it reaches the target): the
            # removal names the first entry that stays and stops there.
            answer(self, w, (FILE_CAPTION, "Cannot remove 'C:\\QZ\\Server\\Data\\Main\\keep.txt' - error 1920"), "OK")
            finish(self, w, "en", code=212)
            self.assertEqual(sorted(os.listdir(outside)), ["keep.txt"])
            with open(os.path.join(outside, "keep.txt")) as f:
                self.assertEqual(f.read(), "outside")
            # Wine cannot remove a link itself (it reaches the target), so the
            # links may stay with the directories that hold them; nothing else does.
            left = tree(s, FOLDER) if os.path.exists(host(s, FOLDER)) else {}
            self.assertTrue(set(left) <= {"Data", "Data\\Servers", "Data\\Main", "Data\\Servers\\Outside",
                                          "Data\\Main\\keep.txt"}, left)
            # The removal stopped at its file step: the registry value is
            # there for the next removal, which repeats the steps.
            self.assertIsNone(readback(s, "regsz", KEY, VALUE)[0].get("code"))


class Stops(unittest.TestCase):
    """Removals that stop, one after another on one installation, and the run
    that completes it: a running program of the product, a file held open;
    then a run that finds the registration value gone on the way."""

    def test_stops_and_the_run_that_completes(self):
        with Machine("removal-stops") as s:
            self.assertEqual(install(s)[2], 0)
            programs = programs_folder(s)
            product = programs + "QZ Server\\"
            installed = tree(s, FOLDER)

            # A program of the product runs (it holds the mutex): the removal
            # waits, asks, and No stops it after the services went; the stop
            # puts them back as they were, running.
            hold_programs_mutex(s)
            w = start_removal(self, s, "en", full=False)
            answer(self, w, PROGRAMS_QUESTION, "NO")
            finish(self, w, "en", code=212)
            self.assertEqual(services(s), [RUNNING, RUNNING])
            self.assertEqual(tree(s, FOLDER), installed)
            self.assertEqual(sorted(os.listdir(host(s, product))), ["Data acquisition.lnk", "Read me.lnk"])
            release_programs_mutex(s)

            # A read-only file goes, a missing one is passed over, one held open
            # without delete sharing stops the removal with its error; the stop
            # puts back what had gone: the files, the shortcuts, the services.
            readme, missing = host(s, FOLDER + "readme.txt"), host(s, FOLDER + "qz.cfg")
            os.chmod(readme, 0o444)
            os.remove(missing)
            self.assertTrue(s.cmd("holdfile", FOLDER + "plant.cfg")["ok"])
            w = start_removal(self, s, "en", full=False)
            answer(self, w, (FILE_CAPTION, "Cannot delete file 'C:\\QZ\\Server\\plant.cfg' - error 32"), "OK")
            finish(self, w, "en", code=212)
            self.assertEqual(tree(s, FOLDER), {k: v for k, v in installed.items() if k != "qz.cfg"})
            self.assertEqual(sorted(os.listdir(host(s, product))), ["Data acquisition.lnk", "Read me.lnk"])
            self.assertEqual(services(s), [RUNNING, RUNNING])
            self.assertTrue(s.cmd("release")["ok"])

            # Released, the removal runs again and completes; the registration
            # value, gone in the meantime, gives its message and no failure.
            w = Wizard(s)
            w.page("welcome")
            subprocess.run(["wine", "reg", "delete", "HKLM\\" + KEY, "/v", VALUE, "/f"], env=s.env,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            w.tick(IDC_UNINSTALL)
            w.press(NEXT)
            w.page("maintenance")
            w.tick(IDC_FULL_REMOVAL, False)
            w.press(NEXT)
            answer(self, w, (CLEANUP_CAPTION, "Cannot delete registry value HKLM\\Software\\Tamrelco\\ServerPath (2)"),
                   "OK")
            finish(self, w, "en")
            left = tree(s, FOLDER)
            for name in LISTED + ["velmserv.ini"]:
                self.assertNotIn(name, left)
            # The record's list of the directories made stays with them, for an installation into them again.
            self.assertEqual(sorted(n for n, kind in left.items() if kind != "dir"), sorted(KEPT_FILES + [MADE]))
            self.assertIn("aces", readback(s, "keyacl", KEY)[0])


if __name__ == "__main__":
    unittest.main()
