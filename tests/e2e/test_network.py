"""The sample setup in network mode ("-ni"), driven under Wine.

Wine has no network to install across, but it reaches \\\\server\\share
through links under the prefix's dosdevices/unc, connects a remote registry
under the machine's own computer name (and only under it) and opens the
service manager under any name. So the remote machine here is the scenario
machine itself reached by its computer name: its drives C: and D: are
linked as \\\\NAME\\C$ and \\\\NAME\\D$, its registry and its service manager
are reached through \\\\NAME. The setup cannot tell it from another machine:
all it does goes through the share paths, the connected registry and the
named manager, and the tests look at what arrived on the machine.

A registry connection that fails at first needs a second name. Its machine
has a stand-in "RemoteRegistry" service of the testbench (remreg.exe), since Wine
has none: where a real machine's service, once started, answers connections,
the stand-in makes the second name the machine's active computer name when
it starts, which is what Wine's connection checks. So a stopped service is
seen to be started, and the connection after it to succeed; a disabled one
to refuse the start.

What Wine cannot show: a service manager that refuses a name (code 114), a
target running another Windows than the setup's machine (the version is read
from the target's registry, which here is the machine's own), and a network
to browse in the selection dialog (its list stays empty: Wine's MPR offers
no provider). The unit tests show the dialog on a network of their own.
"""
import os
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from resource_ids import (IDC_CHOOSE_DRIVES, IDC_CHOOSE_NETWORK, IDC_CHOOSE_PATH, IDC_DEST_DIR, IDC_MACHINE_HELP,
                          IDC_MACHINE_LABEL, IDC_MACHINE_LIST, IDC_MACHINE_NAME, IDC_MAINT_PRESENT, IDC_STATIC,
                          IDC_UNINSTALL, IDCANCEL, IDOK, RUN_BOXES)
from installation import INSTALL_DIR, KEY, MADE, SERVICE_QUERIES, SERVICES, VALUE
from test_copying import FIXED, Chooser
from test_install import installed_files, sample_files
from test_unattended import run_logged
from wizard import (CANCEL, CANCELLED, NEXT, SETUP, Machine, Wizard, computer, host, install, plant_links_outside, readback,
                    shared_machine)

SERVICE_LOGS = {"qzsvc.log", "Archive\\qzarc.log"}  # written by the started services
OTHER = "QZREMOTE"  # the second name, with the stand-in remote registry service

# {machine}: the machine as the setup names it (\\NAME).
PAIRS = {
    "title": ("QZ SCADA Server ({machine}) network installation", "Сетевая установка Сервер SCADA QZ ({machine})"),
    "title 2.3": ("QZ SCADA Server 2.3 ({machine}) network installation",
                  "Сетевая установка Сервер SCADA QZ 2.3 ({machine})"),
    "title versioned": ("QZ SCADA Server 2.3, version 2.3 ({machine}) network installation",
                        "Сетевая установка Сервер SCADA QZ 2.3, версия 2.3 ({machine})"),
    "create": ("Directory {dir} does not exist.\nCreate?", "Каталог '{dir}' не существует.\nСоздать?"),
    "attention": ("ATTENTION!", "ВНИМАНИЕ!"),
    "present": ("The software being installed is alreary present on {machine} (version 2.3)!",
                "На машине {machine} уже установлен данный пакет (версия 2.3)!"),
    # the finish page's offers: the readme and the service, not the monitor program
    "offers": (["Show release notes", "Start data acquisition"],
               ["Открыть сведения о выпуске", "Запустить сбор данных"]),
    "product folder": ("QZ Server", "Сервер QZ"),
    "network": ("Network setup", "Сетевая установка"),
    "setup error": ("Setup error {code}\n", "Ошибка программы установки {code}"),
    "wrong name": ("Wrong computer name '{name}'!", "Недопустимое имя компьютера '{name}'!"),
    "start refused": ("Cannot start remote service 'RemoteRegistry' (1058)!",
                      "Невозможно запустить удаленную службу 'RemoteRegistry' (1058)!"),
    "no service": ("Cannot open remote Remote Registry Service ( \\\\" + OTHER + ", 1060)!",
                   "Невозможно отрыть Службу Удаленного Реестра ( \\\\" + OTHER + ", 1060)!"),
    "error caption": ("Installation error (QZ SCADA Server 2.3).", "Ошибка при установке Сервер SCADA QZ 2.3."),
    "aborted": ("Installation will be aborted", "Установка ПО будет прервана!"),
}
TEXTS = {lang: {key: pair[i] for key, pair in PAIRS.items()} for i, lang in enumerate(("en", "ru"))}
SELECTION_CAPTION = "Выбор сетевой машины"
UPGRADE_TEXTS = {
    "stop": "Some services in the system {machine} have to be stopped/replaced.\nDo you wish to stop them now?",
    "programs": "Some processes of previous installation are still running!\nCopying impossible. Terminate them "
                "and try again.\nPress <NO> to abort.",
    "full removal": "You are going to perform full romval of software along with user data and configuration. \n"
                    "If you didn't back up that data, it can be lost completely.\n\nProceed?",
    "removed": "Software successfully uninstalled.",
}


def share_form(name, folder):
    """C:\\QZ\\Server\\ as the setup reaches it on \\\\NAME."""
    return f"\\\\{name}\\{folder[0]}${folder[2:]}"


def offers(page):
    return [page.text(cid) for cid in RUN_BOXES if page.visible(cid)]


class NetworkInstallation(unittest.TestCase):
    """A fresh installation onto \\\\NAME with the defaults, what the machine
    holds then, and a second run that finds it, on both systems and in both
    languages, the name given with and without its backslashes."""

    CASES = [("xp32", "en", ""), ("xp32", "ru", "\\\\"), ("win7-64", "en", "\\\\"), ("win7-64", "ru", "")]

    def test_installation_through_the_shares_and_the_run_that_finds_it(self):
        for template, lang, backslashes in self.CASES:
            with self.subTest(template=template, lang=lang), Machine(f"net-{template}-{lang}", template,
                                                                      lang) as s:
                t, folder = TEXTS[lang], INSTALL_DIR[template]
                name = computer(s)
                machine = "\\\\" + name
                shared_machine(s, name)
                option = "-ni" + backslashes + name
                pages, boxes, code = install(s, args=(option,))
                remote = share_form(name, folder)
                self.assertEqual([p.caption for p in pages.values()],
                                 [t["title"].format(machine=machine), t["title 2.3"].format(machine=machine)] +
                                 [t["title versioned"].format(machine=machine)] * 3)
                self.assertEqual(pages["destination"].text(IDC_DEST_DIR), remote.rstrip("\\"))
                self.assertEqual([(b.caption, b.text, answer) for b, answer in boxes],
                                 [(t["attention"], t["create"].format(dir=remote), "YES")])
                self.assertEqual(offers(pages["finish"]), t["offers"])
                self.assertEqual(code, 0)
                self.check_machine(s, t, folder)
                self.check_second_run(s, t, machine, option)

    def check_machine(self, s, t, folder):
        # The files arrived through the share.
        installed = installed_files(s, folder)
        self.assertEqual(sorted(set(installed) - SERVICE_LOGS - {MADE}), sorted(sample_files()))
        # The registry value and the services' programs in the machine's own form.
        value, *services = readback(s, "regsz", KEY, VALUE, *SERVICE_QUERIES)
        self.assertEqual(value, {"type": 1, "size": len(folder) + 1, "text": folder})
        self.assertEqual([x["binary"] for x in services], [folder + program for program in SERVICES.values()])
        # No shortcuts: the Start Menu of the machine that ran the setup is not the target's.
        for csidl in ("2", "23"):
            programs = readback(s, "folder", csidl)[0]["path"]
            self.assertFalse(os.path.exists(host(s, programs + "\\" + t["product folder"])), csidl)

    def check_second_run(self, s, t, machine, option):
        """The run that finds the installation names the machine on its maintenance page."""
        wizard = Wizard(s, SETUP, option)
        wizard.page("welcome")
        wizard.press(NEXT)
        page = wizard.page("maintenance")
        self.assertEqual(page.text(IDC_MAINT_PRESENT), t["present"].format(machine=machine))
        self.assertEqual(page.caption, t["title versioned"].format(machine=machine))
        wizard.press(CANCEL)
        self.assertEqual(wizard.end(), ([], CANCELLED))


class NetworkUpgradeAndRemoval(unittest.TestCase):
    """An upgrade and a removal of an installation on \\\\NAME. A program on the
    target that has the installation's brimlet.dll open (the window driver
    holds it) makes the upgrade wait and ask, before anything is copied; the
    question to stop the services names the machine. The removal goes through
    the share and the remote registry and leaves the local Start Menu alone."""

    def test_upgrade_waits_for_the_library_then_removal(self):
        t, folder = TEXTS["en"], INSTALL_DIR["xp32"]
        with Machine("net-upgrade-removal", "xp32", "en") as s:
            name = computer(s)
            machine, option = "\\\\" + name, "-ni" + name
            shared_machine(s, name)
            self.assertEqual(install(s, args=(option,))[2], 0)
            readme = host(s, folder + "readme.txt")
            with open(readme, "w") as f:
                f.write("the installed one")
            os.utime(readme, (1e9, 1e9))
            self.assertTrue(s.cmd("holdfile", folder + "brimlet.dll")["ok"])
            copied_before_asked = []

            def answer(box):
                if box.text == UPGRADE_TEXTS["programs"]:
                    with open(readme) as f:
                        copied_before_asked.append(f.read() != "the installed one")
                    self.assertTrue(s.cmd("release")["ok"])
                return None
            pages, boxes, code = install(s, exe=s.place_fixture("sample-2.4.exe"), args=(option,), answers=answer)
            texts = [b.text for b, _ in boxes]
            self.assertEqual(code, 0, texts)
            self.assertIn(UPGRADE_TEXTS["stop"].format(machine=machine), texts)
            self.assertEqual(texts.count(UPGRADE_TEXTS["programs"]), 1)
            self.assertEqual(copied_before_asked, [False])
            with open(readme) as f:
                self.assertNotEqual(f.read(), "the installed one")  # replaced once the library was free
            self.assertEqual([x["state"] for x in readback(s, *SERVICE_QUERIES)],
                             [4, 4])

            # The removal, full: services, files and value go on the target.
            local_programs = readback(s, "folder", "23")[0]["path"]
            mine = host(s, local_programs + "\\" + t["product folder"] + "\\Mine.lnk")
            os.makedirs(os.path.dirname(mine))
            open(mine, "w").close()  # the local Start Menu is not the target's: untouched
            # Links inside the installation, reached through the share: their
            # targets outside survive the full removal.
            outside = plant_links_outside(s, folder, "kept")
            w = Wizard(s, SETUP, option)
            w.page("welcome")
            w.tick(IDC_UNINSTALL)
            w.press(NEXT)
            w.page("maintenance")
            w.press(NEXT)
            # Wine cannot remove a link itself (it reaches the target): the
            # removal names the first entry that stays and stops there.
            left = "Cannot remove '" + machine + "\\C$" + folder[2:] + "Data\\Main\\keep.txt' - error 1920"
            for expected in (UPGRADE_TEXTS["full removal"], left):
                box = w.box(timeout=90)
                self.assertEqual(box.text, expected)
                w.answer(box, "YES" if box.asks() else "OK")
            self.assertEqual(w.end(), ([], 212))
            self.assertFalse(os.path.exists(host(s, folder + "velmserv.ini")))
            self.assertFalse(os.path.exists(host(s, folder + "qzsvc.exe")))
            self.assertEqual(os.listdir(outside), ["keep.txt"])
            self.assertTrue(os.path.isfile(mine))
            self.assertEqual([x.get("code") for x in readback(s, *SERVICE_QUERIES)],
                             [1060, 1060])
            # Stopped at its file step: the value stays for the next removal.
            self.assertIsNone(readback(s, "regsz", KEY, VALUE)[0].get("code"))


class MachineSelection(unittest.TestCase):
    """-ni alone: the selection dialog, its texts in Russian in both languages,
    the machine's own name offered, a typed name used; nothing chosen ends the
    setup with 110 and no word of the selection's own."""

    def test_dialog_offers_the_local_name_and_takes_a_typed_one(self):
        for lang in ("en", "ru"):
            with self.subTest(lang=lang), Machine(f"net-select-{lang}", "xp32", lang) as s:
                t = TEXTS[lang]
                name = computer(s)
                shared_machine(s, name)
                typed = name.lower()  # not the offered text, so the title shows which was taken
                wizard = Wizard(s, SETUP, "-ni")
                dialog = wizard.box()
                self.assertEqual(dialog.caption, SELECTION_CAPTION)
                texts = {c["id"]: c["text"] for c in dialog.children}
                labels = (IDC_STATIC, IDC_MACHINE_LABEL, IDOK, IDCANCEL, IDC_MACHINE_HELP)
                self.assertEqual(tuple(texts[i] for i in labels),
                                 ("&Компьютер:", "&Выберите машину:", "OK", "&Отмена", "&Помощь"))
                self.assertEqual(texts[IDC_MACHINE_NAME], "\\\\" + name)
                self.assertFalse(next(c for c in dialog.children if c["id"] == IDC_MACHINE_HELP)["enabled"])
                self.assertEqual(s.cmd("items", dialog.hwnd, f"#{IDC_MACHINE_LIST}")["items"], [])  # no network here
                self.assertTrue(s.cmd("settext", dialog.hwnd, f"#{IDC_MACHINE_NAME}", typed)["ok"])
                s.press(dialog, "OK")
                page = wizard.page("welcome")
                self.assertEqual(page.caption, t["title"].format(machine="\\\\" + typed))
                wizard.press(CANCEL)
                self.assertEqual(wizard.end(), ([], CANCELLED))

    def test_nothing_chosen_ends_with_110(self):
        for lang in ("en", "ru"):
            with self.subTest(lang=lang), Machine(f"net-none-{lang}", "xp32", lang) as s:
                t = TEXTS[lang]
                for how in ("empty field", "cancel"):
                    wizard = Wizard(s, SETUP, "-ni")
                    dialog = wizard.box()
                    if how == "empty field":
                        self.assertTrue(s.cmd("settext", dialog.hwnd, f"#{IDC_MACHINE_NAME}", "")["ok"])
                        s.press(dialog, "OK")
                    else:
                        s.press(dialog, "CANCEL")
                    later, code = wizard.end()
                    self.assertEqual([(b.caption, b.text) for b in later],
                                     [("SETUP", t["setup error"].format(code=110))], how)
                    self.assertEqual(code, 110, how)

    def test_names_that_are_no_plain_computer_name_are_refused(self):
        with Machine("net-refused", "xp32", "en") as s:
            for lang, given in (("en", "\\\\VM\\C$"), ("en", "\\\\.\\pipe"), ("en", "SRV_4567890123456")):
                t = TEXTS[lang]
                boxes, code = s.run_to_end("-ni" + given)
                self.assertEqual([(b.caption, b.text) for b in boxes],
                                 [(t["network"], t["wrong name"].format(name=given)),
                                  ("SETUP", t["setup error"].format(code=110))], given)
                self.assertEqual(code, 110, given)
                self.assertIsNone(s.wizard_title)


class RemoteRegistryService(unittest.TestCase):
    """A second name that the first registry connection does not reach: the
    machine's remote registry service (the testbench's stand-in) is started when
    stopped, after which the connection succeeds; disabled, it refuses the
    start and the setup ends with 112; missing, it cannot be opened."""

    CASES = [
        ("stopped", "en", 3, [], 0),
        ("disabled", "en", 4, ["start refused"], 112),
        ("disabled", "ru", 4, ["start refused"], 112),
        ("missing", "en", None, ["no service"], 112),
    ]

    def test_service_started_refused_or_missing(self):
        for label, lang, start, messages, code in self.CASES:
            with self.subTest(label, lang=lang), Machine(f"net-remreg-{label}-{lang}", "xp32", lang) as s:
                t = TEXTS[lang]
                s.place("remreg.exe")
                if start is not None:
                    s.add_registry("system.reg", r"System\\CurrentControlSet\\Services\\RemoteRegistry", {
                        "Type": 0x10, "Start": start, "ErrorControl": 1, "ObjectName": "LocalSystem",
                        "DisplayName": "Remote Registry", "ImagePath": f"C:\\\\qz\\\\remreg.exe {OTHER}"})
                shared_machine(s, OTHER)
                boxes, exit_code = s.run_to_end("-ni" + OTHER)
                expected = [(t["network"], t[m]) for m in messages]
                if code:
                    expected.append(("SETUP", t["setup error"].format(code=code)))
                self.assertEqual([(b.caption, b.text) for b in boxes], expected, label)
                self.assertEqual(exit_code, code or CANCELLED, label)  # 0: start-up passed, the wizard cancelled
                started = []
                if os.path.exists(log := os.path.join(s.qz_dir, "remreg.log")):
                    with open(log) as f:
                        started = f.read().splitlines()
                if label == "stopped":
                    # Started by the setup, connected then: the wizard came up for \\QZREMOTE.
                    self.assertEqual(started, [f"start {OTHER}"])
                    self.assertIn(f"(\\\\{OTHER})", s.wizard_title)
                else:
                    self.assertEqual(started, [])
                    self.assertIsNone(s.wizard_title)


class SharesOfTheTarget(unittest.TestCase):
    """The directory chooser on the target's administrative shares, and a
    destination on a share that is not one."""

    def test_chooser_offers_the_administrative_shares(self):
        with Machine("net-chooser", "xp32", "en") as s:
            name = computer(s)
            shared_machine(s, name)
            s.share(name, "QzData", os.path.join(s.root, "qzdata"))  # not offered: no drive share
            os.makedirs(os.path.join(s.root, "qzdata"))
            wizard = Wizard(s, SETUP, "-ni" + name)
            wizard.page("welcome")
            wizard.press(NEXT)
            wizard.page("destination")
            chooser = Chooser(s, wizard)
            caption, texts, dirs, _, drives, selected = chooser.state()
            self.assertEqual(drives, [(f"\\\\{name}\\C$", FIXED), (f"\\\\{name}\\D$", FIXED)])
            self.assertEqual(selected, 0)
            self.assertEqual(texts[IDC_CHOOSE_PATH], f"\\\\{name}\\C$\\QZ\\Server")
            self.assertNotIn(IDC_CHOOSE_NETWORK, texts)  # no Network button in network mode
            self.assertEqual(dirs[0], (f"\\\\{name}\\C$", 0))
            chooser.select(IDC_CHOOSE_DRIVES, f"\\\\{name}\\D$")
            self.assertEqual(chooser.path(), f"\\\\{name}\\D$\\")
            chooser.press(IDCANCEL)
            self.assertTrue(chooser.closed())
            wizard.press(CANCEL)
            self.assertEqual(wizard.end(), ([], CANCELLED))

    def test_the_machines_system_folders_are_refused_before_any_change(self):
        # The target's own folders, read through its registry and named as
        # the target names them; the unattended run ends before any change.
        text = ("box: Installation error (QZ SCADA Server 2.3). | The setup does not install into {dir}: {reason}."
                "\\nOther programs and the users keep their files there, and a full removal would delete them. "
                "Choose a directory of its own, such as a folder in the folder of the programs. | answer: OK (policy)")
        with Machine("net-system-folders", "win7-64", "en") as s:
            name = computer(s)
            shared_machine(s, name)
            for folder, reason in (("C:\\windows\\system32", "it lies in the Windows directory C:\\windows"),
                                   ("C:\\Program Files", "it is the folder of the programs C:\\Program Files"),
                                   ("C:\\Program Files (x86)",
                                    "it is the folder of the programs C:\\Program Files (x86)"),
                                   ("C:\\users\\QZ", "it lies in the folder of the user profiles C:\\users"),
                                   ("C:\\", "it is the root of a drive or share")):
                with self.subTest(folder=folder):
                    directory = share_form(name, folder)
                    code, log = run_logged(self, s, "-ni" + name, "-dir=" + directory)
                    self.assertEqual(code, 213)
                    self.assertIn(text.format(dir=directory, reason=reason), log)
                    self.assertIn("error", readback(s, "regsz", KEY, VALUE)[0])
            code, log = run_logged(self, s, "-ni" + name, "-dir=" + share_form(name, "C:\\Program Files\\QZ"))
            self.assertEqual(code, 0)

    def test_destination_on_a_plain_share_is_refused_by_the_registry_step(self):
        with Machine("net-plain-share", "xp32", "en") as s:
            t = TEXTS["en"]
            name = computer(s)
            shared_machine(s, name)
            # The share is a drive of its own: Wine names an entry reached
            # through a share to a folder below a drive's root by its drive
            # path, which the roll back's check of each entry it removes
            # cannot tell from a link (Windows names it by the share).
            data = os.path.join(s.root, "qzdata")
            os.makedirs(data)
            os.symlink(data, os.path.join(s.prefix, "dosdevices", "q:"))
            s.share(name, "QzData", os.path.join("..", "..", "q:"))
            target = f"\\\\{name}\\QzData\\QZ"
            pages, boxes, code = install(s, args=("-ni" + name,), directory=target)
            self.assertEqual([(b.caption, b.text) for b, _ in boxes],
                             [(t["attention"], t["create"].format(dir=target + "\\")),
                              (t["error caption"], "instSetupRegKeysAndAccesses(): wrong server path format!"),
                              ("", t["aborted"])])
            self.assertEqual(code, 210)
            # The files went through the share before; the roll back took them
            # away again, and no value and no service came after.
            self.assertEqual(os.listdir(data), [])
            value, *services = readback(s, "regsz", KEY, VALUE, *SERVICE_QUERIES)
            self.assertIn("error", value)
            self.assertEqual([x.get("code") for x in services], [1060, 1060])


if __name__ == "__main__":
    unittest.main()
