"""The real sample setup driven through its wizard under Wine, as a person
would: a fresh installation page by page, what it leaves on the machine, the
runs that find it afterwards, and the runs that stop early.

Shortcuts, access rules and the registry value are read back inside the
machine by readback.exe (IShellLinkA, GetFileSecurity, RegGetKeySecurity,
RegQueryValueExA); files on the host.
"""
import datetime
import os
import re
import subprocess
import time
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, KEY, MADE, SERVICES, VALUE
from resource_ids import (COMPONENT_BOXES, IDC_COMP_1, IDC_COMP_HEADING, IDC_DEST_BROWSE, IDC_DEST_DETAILS,
                          IDC_DEST_DIR, IDC_DEST_HEADING, IDC_FULL_REMOVAL, IDC_HOWTO, IDC_INSTALL_SERVICES,
                          IDC_MAINT_CAPTION, IDC_MAINT_PRESENT, IDC_READY_STATUS, IDC_READY_TEXT, IDC_RUN_HEADING,
                          IDC_TITLE, IDC_UNINSTALL, IDC_WELCOME_WHAT, RUN_BOXES)
from test_planted import digest
from wizard import (BACK, CANCEL, CANCELLED, FINISH, NEXT, SAMPLE_TREE, Machine, Wizard, host, install, read_ini,
                    readback)

LOG = r"C:\qz\qzsupgr.log"
UPGRADE_LOG = {"QZSUPGR_LOG": LOG}
SETUP_LOGS = r"C:\windows\QzSetup\Logs"  # the setup's own logs, one a run
# The texts the user sees, in English and in Russian; TEXTS[lang] picks one.
# {dir} is the installation directory.
PAIRS = {
    "title": ("QZ SCADA Server installation", "Установка Сервер SCADA QZ"),
    "title 2.3": ("QZ SCADA Server 2.3 installation", "Установка Сервер SCADA QZ 2.3"),
    "title 2.3 versioned": ("QZ SCADA Server 2.3, version 2.3 installation",
                            "Установка Сервер SCADA QZ 2.3, версия 2.3"),
    "title 2.4 versioned": ("QZ SCADA Server 2.3, version 2.4 installation",
                            "Установка Сервер SCADA QZ 2.3, версия 2.4"),
    "welcome": {
        IDC_TITLE: ("Welcome to the installation of QZ SCADA Server.",
                    "Добро пожаловать в программу установки Сервер SCADA QZ."),
        IDC_WELCOME_WHAT: (
            "This application will install QZ SCADA Server to your computer. In the process of installation you "
            "you have to answer a number of questions.",
            "Это приложение установит Сервер SCADA QZ на ваш компьютер. В процессе установки вам нужно будет "
            "ответить на несколько вопросов."),
        IDC_HOWTO: ("If you are willing to install QZ Server press [>] or hit [Cancel] to quit.",
                    "Если вы желаете установить Сервер QZ на ваш компьютер, нажмите [>], для выхода [Cancel/Отмена]."),
    },
    "destination": {
        IDC_DEST_HEADING: ("Installation details:", "Данные об устанавливаемом ПО:"),
        IDC_DEST_DETAILS: (
            "Version:     2.3\nBuild date:     18.12.2026 10:00\nE-mail for tech .support: support@qz.example\n",
            "Версия:     2.3\nДата компоновки:     18.12.2026 10:00\nE-mail для поддержки:   support@qz.example\n"),
        IDC_HOWTO: ("Installation files will be copied to the direcory below. Press [Browse] if you want to change the "
                    "destination path.",
                    "Файлы, необходимые для работы комплекса будут установлены в каталог, указанный ниже. Если вы "
                    "хотите устновить ПО в другой каталог, нажмите на кнопку [Browse]."),
        IDC_DEST_BROWSE: ("Browse", "Browse"),
    },
    "components": {IDC_COMP_HEADING: ("Select components to install:", "Выберите компоненты для установки:")},
    "documentation": ("Documentation", "Документация"),
    "ready": {
        IDC_READY_TEXT: ("Everything is ready for installation of QZ SCADA Server 2.3",
                         "Все готово к установке Сервер SCADA QZ 2.3"),
        IDC_READY_STATUS: ("Press [>] to proceed or [Cancel] to quit.",
                           "Для продолжения инсталляции  нажмите [>], для отказа  [Cancel/Отмена]."),
    },
    "finish": {
        IDC_TITLE: ("Installation finished succesfully!", "Установка завершена!"),
        IDC_RUN_HEADING: ("Select actions to execute after quitting setup program.",
                          "Выберите действия по окончании установки:"),
    },
    "release notes": ("Show release notes", "Открыть сведения о выпуске"),
    "start acquisition": ("Start data acquisition", "Запустить сбор данных"),
    "install services": ("Install services", "Установить службы"),
    "monitor": ("Open the plant monitor", "Открыть монитор объекта"),
    "attention": ("ATTENTION!", "ВНИМАНИЕ!"),
    "create": ("Directory {dir} does not exist.\nCreate?", "Каталог '{dir}' не существует.\nСоздать?"),
    "yes no": (["Yes", "No"], ["Да", "Нет"]),
    "maintenance": {
        IDC_MAINT_CAPTION: ("ATTENTION!", "ВНИМАНИЕ!"),
        IDC_MAINT_PRESENT: ("The software being installed is alreary present on this machine (version 2.3)!",
                            "На этой машине уже установлен данный пакет (версия 2.3)!"),
        IDC_HOWTO: ("If you wish to continue with upgrade press [>], otherwise hit [Cancel] to quit.",
                    "Если хотите продолжить установку с обновлением ПО нажмите [>], для отказа от инсталляции  "
                    "[Cancel/Отмена]."),
    },
    "upgrade": ("You are going to upgrade fron software version 2.3 to version 2.4.\nAfter you complete the "
                "installation the downgrade can be problematic.\nWe strongly recommend you to abort the installation "
                "and make backup copies\nof your work files and configuration for possible downgrade purposes.\n"
                "Do you really wish to proceed?",
                "Вы собираетесь совершить переход от версии ПО  2.3 к версии 2.4.\nПосле установки возврат к старой "
                "версии будет затруднен.\nРекомендуем сделать Backup-копию файлов комплекса.\n"
                "Подтверждаете установку?"),
    "aborted": ("Installation will be aborted", "Установка ПО будет прервана!"),
    "stop services": ("Some services in the system  have to be stopped/replaced.\nDo you wish to stop them now?",
                      "В системе  запущены службы устанавливаемого ПО!\nДля продолжения установки их необходимо "
                      "остановить.\nПодтверждаете остановку?"),
    "write protected": ("Chosen media/path is write protected!\nInstallation will be aborted..",
                        "Выбранный для установки путь недоступен для записи!\nУстановка ПО будет прервана.."),
    "error caption": ("Installation error (QZ SCADA Server 2.3).", "Ошибка при установке Сервер SCADA QZ 2.3."),
    # a destination that the setup never installs into, and two of the reasons
    "system folder": ("The setup does not install into {dir}: {reason}.\nOther programs and the users keep their "
                      "files there, and a full removal would delete them. Choose a directory of its own, such as a "
                      "folder in the folder of the programs.",
                      "Программа установки не устанавливает ПО в {dir}: {reason}.\nТам хранят файлы другие "
                      "программы и пользователи, а полное удаление удалило бы их. Выберите отдельный каталог, "
                      "например папку внутри папки программ."),
    "is windows": ("it is the Windows directory {folder}", "это каталог Windows {folder}"),
    "is programs": ("it is the folder of the programs {folder}", "это папка программ {folder}"),
    "is root": ("it is the root of a drive or share", "это корень диска или общего ресурса"),
    "bad form": ("The directory {dir} cannot be used: {reason}.", "Каталог {dir} недопустим: {reason}."),
    "trailing dot": ("a name in it ends with a dot or a blank, which Windows drops",
                     "имя в нём оканчивается точкой или пробелом, которые Windows отбрасывает"),
    "disk space": ("At least {mb} free MB needed on drive {root} to\ncomplete the installation!\n"
                   "Free some space and try again.",
                   "Необходимо иметь как минимум {mb} свободных мегабайт \nна диске {root} для продолжения установки. "
                   "Освободите \nпространство и попробуйте снова."),
    # shortcut below the Programs folder: target in the installation directory, arguments, description
    "links": {
        (r"QZ Server\Read me.lnk", r"Сервер QZ\Прочти меня.lnk"):
            ("readme.txt", "", ("Release notes", "Сведения о выпуске")),
        (r"QZ Server\Data acquisition.lnk", r"Сервер QZ\Сбор данных.lnk"):
            ("qzsvc.exe", "-console", ("Runs the acquisition service program", "Программа службы сбора данных")),
    },
    "language id": (1, 0),
}


def _pick(value, i):
    if isinstance(value, dict) and all(isinstance(k, tuple) for k in value):  # the links
        return {k[i]: (target, arguments, description[i]) for k, (target, arguments, description) in value.items()}
    if isinstance(value, dict):
        return {k: _pick(v, i) for k, v in value.items()}
    return value[i]


TEXTS = {lang: {key: _pick(value, i) for key, value in PAIRS.items()} for i, lang in enumerate(("en", "ru"))}
EVERYONE, ADMINISTRATORS, SYSTEM, CREATOR_OWNER = "S-1-1-0", "S-1-5-32-544", "S-1-5-18", "S-1-3-0"
FILE_WRITES = 0x40000000 | 0x10000000 | 0x000D0156  # generic write/all, write DAC/owner, delete, data writes


def sample_files(sections=("Main", "Bases", "Docs")):
    """{path below the installation directory: file of the sample tree} for the
    components given: each into its directory ("d"), a file into its "ASubDir"."""
    description = read_ini(os.path.join(SAMPLE_TREE, "Main", "velmserv.ini"))
    files = {}
    for section in sections:
        component_dir = description.get("sec." + section.lower(), {}).get("d", "")
        for name in os.listdir(os.path.join(SAMPLE_TREE, section)):
            source = os.path.join(SAMPLE_TREE, section, name)
            if os.path.isfile(source):
                sub_dir = description.get(name.lower(), {}).get("asubdir", "")
                files["\\".join(filter(None, (component_dir, sub_dir, name)))] = source
    return files


def installed_files(s, folder):
    top = host(s, folder)
    return {os.path.relpath(os.path.join(here, name), top).replace("/", "\\"): os.path.join(here, name)
            for here, _, names in os.walk(top) for name in names}


def log_lines(s):
    path = host(s, LOG)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return f.read().splitlines()


def reg_value(s):
    return readback(s, "regsz", KEY, VALUE)[0]


def started_window(s, window_class, seconds=20):
    """The first window of that class of any program in the machine, once it
    shows; None when none did in time."""
    for _ in range(int(seconds * 4)):
        found = next((w for w in s.cmd("windows", "all")["windows"] if w["class"] == window_class), None)
        if found:
            return found
        time.sleep(0.25)
    return None


class FreshInstallation(unittest.TestCase):
    """Through every page with the defaults, then what the machine holds, then
    a second run that finds the installation; on both systems, in both languages."""

    CASES = [("xp32", "en"), ("xp32", "ru"), ("win7-64", "en"), ("win7-64", "ru")]

    def test_fresh_installation_and_the_run_that_finds_it(self):
        for template, lang in self.CASES:
            with self.subTest(template=template, lang=lang), Machine(f"install-{template}-{lang}", template,
                                                                      lang) as s:
                t, folder = TEXTS[lang], INSTALL_DIR[template]
                started = datetime.datetime.now().replace(microsecond=0)
                pages, boxes, code = install(s, env=UPGRADE_LOG, tick=(RUN_BOXES[0], RUN_BOXES[2]))
                finished = datetime.datetime.now()
                self.check_pages(pages, t, folder)
                self.assertEqual([(b.caption, b.text, b.buttons, answer) for b, answer in boxes],
                                 [(t["attention"], t["create"].format(dir=folder), t["yes no"], "YES")])
                self.assertEqual(code, 0)
                self.check_machine(s, t, folder, started, finished)
                self.check_files(s, folder)
                self.check_log(s, t, folder)
                self.check_release_notes(s, folder)
                self.check_monitor(s, folder)
                self.check_second_run(s, t)

    def check_pages(self, pages, t, folder):
        self.assertEqual(list(pages), ["welcome", "destination", "components", "ready", "finish"])
        welcome, destination, components, ready, finish = pages.values()
        # The title follows the pages: before unpacking the resources' name, then
        # the package's, without the version on the destination page only.
        self.assertEqual([p.caption for p in pages.values()],
                         [t["title"], t["title 2.3"]] + [t["title 2.3 versioned"]] * 3)
        self.assertEqual(welcome.texts((IDC_TITLE, IDC_WELCOME_WHAT, IDC_HOWTO, IDC_UNINSTALL)), t["welcome"])
        self.assertEqual(destination.texts((IDC_DEST_HEADING, IDC_DEST_DETAILS, IDC_HOWTO, IDC_DEST_BROWSE)),
                         t["destination"])
        self.assertEqual(destination.text(IDC_DEST_DIR), folder.rstrip("\\"))
        self.assertEqual(components.texts((IDC_COMP_HEADING,)), t["components"])
        self.assertEqual(components.boxes(COMPONENT_BOXES + (IDC_INSTALL_SERVICES,)),
                         [(IDC_COMP_1, t["documentation"], True), (IDC_INSTALL_SERVICES, t["install services"], True)])
        self.assertEqual(ready.texts((IDC_READY_TEXT, IDC_READY_STATUS)), t["ready"])
        self.assertEqual(finish.texts((IDC_TITLE, IDC_RUN_HEADING)), t["finish"])
        # The service start is offered, as the services are installed; it is left unticked.
        self.assertEqual(finish.boxes(RUN_BOXES), [(RUN_BOXES[0], t["release notes"], True),
                                                   (RUN_BOXES[1], t["start acquisition"], False),
                                                   (RUN_BOXES[2], t["monitor"], True)])
        buttons = {name: [b for b in (BACK, NEXT, FINISH) if p.visible(b) and p.enabled(b)]
                   for name, p in pages.items()}
        self.assertEqual(buttons, {"welcome": [NEXT], "destination": [NEXT], "components": [BACK, NEXT],
                                   "ready": [BACK, NEXT], "finish": [FINISH]})
        self.assertFalse(finish.enabled(CANCEL))

    def check_machine(self, s, t, folder, started, finished):
        for data in ("Main", "Servers", "Protected", "Wksta"):
            self.assertTrue(os.path.isdir(host(s, folder + "Data\\" + data)), data)
        programs = readback(s, "folder", "23")[0]["path"] + "\\"
        links = sorted(t["links"])
        queries = ["regsz", KEY, VALUE, "keyacl", KEY]
        for name in links:
            queries += ["link", programs + name, "fileacl", programs + name]
        value, key_acl, *replies = readback(s, *queries)
        # REG_SZ with its final backslash; the size counts the terminator.
        self.assertEqual(value, {"type": 1, "size": len(folder) + 1, "text": folder})
        # Everyone reads the key; administrators, the system and the creator own it.
        self.assertEqual([(a["type"], a["flags"], a["mask"], a["sid"]) for a in key_acl["aces"]],
                         [(0, 0, "0xA0000000", EVERYONE), (0, 0, "0x10000000", ADMINISTRATORS),
                          (0, 0, "0x10000000", SYSTEM), (0, 0, "0x10000000", CREATOR_OWNER)])
        product_dir = os.path.dirname(host(s, programs + links[0]))
        self.assertEqual(sorted(os.listdir(product_dir)), sorted(n.split("\\")[1] for n in links))
        for name, link, acl in zip(links, replies[0::2], replies[1::2]):
            target, arguments, description = t["links"][name]
            self.assertEqual((link["target"], link["arguments"], link["description"]),
                             (folder + target, arguments, description), name)
            # Wine reports a file's DACL made from its Unix mode: SYSTEM and the
            # owner in full, Everyone reading and executing, never writing.
            everyone = [int(a["mask"], 16) for a in acl["aces"] if a["sid"] == EVERYONE]
            self.assertEqual(everyone, [0x001200A9], (name, acl))
        record = read_ini(host(s, folder + "velmserv.ini"))["info"]
        when = datetime.datetime.strptime(record["insttime"], "%d.%m.%Y %H:%M:%S")
        self.assertTrue(started <= when <= finished, (record["insttime"], started, finished))
        self.assertEqual(record["cprt"], "0")
        self.assertEqual(read_ini(host(s, folder + "Data\\Main\\brimlet.ini"))["main"]["version"], "00020003")
        # The version hook hears of no earlier installation; the data hook of version 0.
        lang_id = f"setup_SetLangId {t['language id']}"
        self.assertEqual(log_lines(s), [lang_id, f"setup_UpdateData owner {folder[:-1]} 00000000 00020003 -> 1",
                                        lang_id, f"setup_SetFileSecurities owner {folder}"])
        self.assertFalse(os.path.exists(host(s, r"C:\$QZSRVS$.TMP")))

    def check_files(self, s, folder):
        """Every file of the components, and nothing else, where the description
        puts it: as in the package, the record's two files completed by the record.
        The two services, started from there, have written their logs beside
        their programs."""
        expected, installed = sample_files(), installed_files(s, folder)
        self.assertEqual(sorted(installed), sorted(list(expected) + [MADE, "qzsvc.log", "Archive\\qzarc.log"]))
        records = {"velmserv.ini": ("info", ("insttime", "cprt")), "Data\\Main\\brimlet.ini": ("main", ("version",))}
        for name, source in expected.items():
            if name in records:
                section, keys = records[name]
                got, want = read_ini(installed[name]), read_ini(source)
                for key in keys:
                    got[section].pop(key)
                    want[section].pop(key, None)
                self.assertEqual(got, want, name)
                continue
            self.assertEqual(digest(installed[name]), digest(source), name)

    def check_log(self, s, t, folder):
        """The run's log, one new file in the Windows directory's QzSetup\\Logs,
        read back as UTF-8: its steps with their times, the box with the user's
        answer, the files, the record, the services, the registry value, the
        journal's commit and the exit code, in the run's language."""
        logs = host(s, SETUP_LOGS)
        names = os.listdir(logs)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^setup-\d{8}-\d{6}-\d+\.log$")
        with open(os.path.join(logs, names[0]), "rb") as f:
            lines = f.read().decode("utf-8").split("\r\n")
        self.assertEqual(lines[-1], "")  # every line ends with CR LF
        stamp = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")
        self.assertEqual([line for line in lines[:-1] if not stamp.match(line)], [])
        texts = [line[24:] for line in lines[:-1]]
        self.assertTrue(texts[0].startswith("setup: started, command line: "), texts[0])
        self.assertIn("startup: setupOpenLog: ok (1)", texts)
        self.assertIn(f"log: C:\\windows\\QzSetup\\Logs\\{names[0]}", texts)
        self.assertIn("package: version 2.3, built 18.12.2026 10:00", texts)
        steps = {m.group(1): m.group(2) for m in (re.match(r"install: (\w+): (.*), \d+ ms$", x) for x in texts) if m}
        for step in ("instCheckTargets", "instBeginJournal", "instCreatePaths", "instCopyFiles",
                     "instSetupRegKeysAndAccesses", "instInstallServices", "instWriteInstRecord", "instStartDrivers"):
            self.assertEqual(steps.get(step), "done", (step, steps))
        box = f"question: {t['create'].format(dir=folder)} | answer: yes (user)".replace("\n", "\\n")
        self.assertIn(box, texts)
        written = sorted(x[len("file: written "):] for x in texts if x.startswith("file: written "))
        self.assertEqual(written, sorted(folder + name for name in sample_files()))
        self.assertIn(f"record: written {folder}velmserv.ini", texts)
        for name in SERVICES:
            self.assertTrue(any(x.startswith(f"service: created {name} (") for x in texts), name)
            self.assertIn(f"service: started {name}", texts)
        self.assertIn(f"registry: written HKLM\\{KEY}\\{VALUE} = {folder}", texts)
        self.assertTrue(any(re.match(r"journal: committed, \d+ entries$", x) for x in texts))
        self.assertTrue(texts[-1].startswith("exit: code 0 ("), texts[-1])

    def check_release_notes(self, s, folder):
        """The ticked offer opened the installed readme.txt: Wine's shell starts
        Notepad, whose window shows the file."""
        with open(os.path.join(SAMPLE_TREE, "Main", "readme.txt"), "rb") as f:
            readme = f.read().decode("cp1251").replace("\r\n", "\n")
        notepad = started_window(s, "Notepad")
        self.assertIsNotNone(notepad, "no Notepad window")
        self.assertTrue(notepad["caption"].lower().startswith("readme.txt - "), notepad)  # Notepad's name is localized
        edit = [c for c in s.cmd("texts", notepad["hwnd"])["children"] if c["class"] == "Edit"]
        self.assertEqual(edit[0]["text"].replace("\r\n", "\n"), readme)
        s.screenshot("release notes")

    def check_monitor(self, s, folder):
        """The ticked program offer started the installed plant monitor, which
        names the file it was started from."""
        monitor = started_window(s, "QzMonitor")
        self.assertIsNotNone(monitor, "the plant monitor did not start")
        self.assertEqual(monitor["caption"].lower(), f"QZ plant monitor - {folder}qzmon.exe".lower())

    def check_second_run(self, s, t):
        """The installation is found after unpacking: the maintenance page with
        the upgrade texts and the installed version; Cancel leaves it as it was."""
        before = reg_value(s)
        wizard = Wizard(s)
        wizard.page("welcome")
        wizard.press(NEXT)
        page = wizard.page("maintenance", "destination")
        self.assertEqual(page.name, "maintenance")
        self.assertEqual(page.caption, t["title 2.3 versioned"])
        self.assertEqual(page.texts((IDC_MAINT_CAPTION, IDC_MAINT_PRESENT, IDC_HOWTO, IDC_FULL_REMOVAL)),
                         t["maintenance"])
        self.assertEqual(page.controls[NEXT]["enabled"], True)
        wizard.press(CANCEL)
        self.assertEqual(wizard.end(), ([], CANCELLED))
        self.assertEqual(reg_value(s), before)


class Upgrade(unittest.TestCase):
    """A package of version 2.4 over the sample's 2.3: the question names both
    versions; No stops the installation, Yes upgrades through the library."""

    CASES = [("xp32", "en"), ("win7-64", "ru")]

    def test_upgrade_question(self):
        for template, lang in self.CASES:
            with self.subTest(template=template, lang=lang), Machine(f"upgrade-{template}-{lang}", template,
                                                                      lang) as s:
                t, folder = TEXTS[lang], INSTALL_DIR[template]
                self.assertEqual(install(s)[2], 0)
                newer = s.place_fixture("sample-2.4.exe")
                lang_id = f"setup_SetLangId {t['language id']}"

                self.run_to_question(s, newer, t, folder, answer="NO")
                box = self.wizard.box()
                self.assertEqual((box.caption, box.text, len(box.buttons)), ("", t["aborted"], 1))
                self.wizard.answer(box, "OK")
                # The posted Cancel closes the finish page before it can be used.
                self.assertEqual(self.wizard.end(), ([], 210))
                self.assertEqual(log_lines(s), [])
                self.assertEqual(read_ini(host(s, folder + "Data\\Main\\brimlet.ini"))["main"]["version"], "00020003")

                self.run_to_question(s, newer, t, folder, answer="YES")
                # The services of the first run are running: they are stopped first.
                box = self.wizard.box()
                self.assertEqual((box.caption, box.text, box.buttons), (t["attention"], t["stop services"], t["yes no"]))
                self.wizard.answer(box, "YES")
                finish = self.wizard.page("finish")
                self.assertEqual(finish.caption, t["title 2.4 versioned"])
                self.wizard.press(FINISH)
                self.assertEqual(self.wizard.end(), ([], 0))
                versions = f"{folder[:-1]} 00020003 00020004 -> 1"
                self.assertEqual(log_lines(s), [lang_id, "setup_CheckUpdateId owner " + versions,
                                                lang_id, "setup_UpdateData owner " + versions,
                                                lang_id, f"setup_SetFileSecurities owner {folder}"])
                self.assertEqual(read_ini(host(s, folder + "Data\\Main\\brimlet.ini"))["main"]["version"], "00020004")
                self.assertEqual(reg_value(s)["text"], folder)

    def run_to_question(self, s, exe, t, folder, answer):
        self.wizard = Wizard(s, exe, env=UPGRADE_LOG)
        self.wizard.page("welcome")
        self.wizard.press(NEXT)
        maintenance = self.wizard.page("maintenance")
        self.assertEqual(maintenance.caption, t["title 2.4 versioned"])
        self.assertEqual(maintenance.text(IDC_MAINT_PRESENT), t["maintenance"][IDC_MAINT_PRESENT])
        self.wizard.press(NEXT)
        destination = self.wizard.page("destination")
        self.assertEqual(destination.text(IDC_DEST_DIR), folder)  # the installation found, with its backslash
        self.wizard.press(NEXT)
        components = self.wizard.page("components")
        # Documentation is not preselected over an installation.
        self.assertEqual(components.boxes(COMPONENT_BOXES), [(IDC_COMP_1, t["documentation"], False)])
        self.wizard.press(NEXT)
        self.wizard.page("ready")
        self.wizard.press(NEXT)
        box = self.wizard.box()
        self.assertEqual((box.caption, box.text, box.buttons), (t["attention"], t["upgrade"], t["yes no"]))
        self.wizard.answer(box, answer)


class Cancel(unittest.TestCase):
    """Cancel on any page before the installation starts ends the setup at once
    with the code of a cancelled run, with no question and nothing installed."""

    def test_cancel_on_each_page(self):
        with Machine("install-cancel") as s:
            pages = ["welcome", "destination", "components", "ready"]
            for at, name in enumerate(pages):
                with self.subTest(page=name):
                    wizard = Wizard(s)
                    for before in pages[:at]:
                        wizard.page(before)
                        wizard.press(NEXT)
                    wizard.page(name)
                    wizard.press(CANCEL)
                    self.assertEqual(wizard.end(), ([], CANCELLED))
                    self.assertFalse(os.path.exists(host(s, INSTALL_DIR["xp32"])))
                    self.assertFalse(os.path.exists(host(s, r"C:\$QZSRVS$.TMP")))
            self.assertEqual(reg_value(s).get("code"), 2)  # ERROR_FILE_NOT_FOUND: the key is not there


class Refused(unittest.TestCase):
    """A destination that the setup cannot use stops it before anything is installed."""

    def run_to_destination(self, s, directory):
        wizard = Wizard(s)
        wizard.page("welcome")
        wizard.press(NEXT)
        wizard.page("destination")
        wizard.type(IDC_DEST_DIR, directory)
        wizard.press(NEXT)
        return wizard

    def assert_nothing_installed(self, s):
        self.assertEqual(reg_value(s).get("code"), 2)
        self.assertFalse(os.path.exists(host(s, r"C:\$QZSRVS$.TMP")))

    def test_root_that_cannot_be_written(self):
        def read_only_drive(s):
            path = s.mount_tmpfs(os.path.join(s.root, "readonly"), 1)
            subprocess.run(["mount", "-o", "remount,ro", path], check=True)
            s.set_drive("r", path)
            return r"R:\QZ\Server"
        cases = [("missing drive", "en", lambda s: r"Q:\QZ\Server"), ("read-only drive", "ru", read_only_drive)]
        for label, lang, prepare in cases:
            with self.subTest(label), Machine("refused-" + label, lang=lang) as s:
                wizard = self.run_to_destination(s, prepare(s))
                box = wizard.box()
                self.assertEqual((box.caption, box.text, len(box.buttons)), ("", TEXTS[lang]["write protected"], 1))
                wizard.answer(box, "OK")
                self.assertEqual(wizard.end(), ([], 211))
                self.assert_nothing_installed(s)

    def test_system_folder_or_bad_form_keeps_the_page(self):
        # The box tells why; the page stays for another directory, and a
        # Cancel from there ends as any Cancel: nothing was installed.
        for lang in ("en", "ru"):
            t = TEXTS[lang]
            with self.subTest(lang=lang), Machine("refused-system-folder-" + lang, lang=lang) as s:
                wizard = self.run_to_destination(s, r"C:\Windows")
                refusals = [
                    (r"C:\Windows", t["system folder"].format(dir=r"C:\Windows",
                                                               reason=t["is windows"].format(folder=r"C:\windows"))),
                    ("C:\\Program Files\\", t["system folder"].format(
                        dir="C:\\Program Files\\", reason=t["is programs"].format(folder=r"C:\Program Files"))),
                    (r"C:\QZ\Server.", t["bad form"].format(dir=r"C:\QZ\Server.", reason=t["trailing dot"])),
                ]
                for at, (directory, text) in enumerate(refusals):
                    if at:
                        wizard.type(IDC_DEST_DIR, directory)
                        wizard.press(NEXT)
                    box = wizard.box()
                    self.assertEqual((box.caption, box.text, len(box.buttons)), (t["error caption"], text, 1))
                    wizard.answer(box, "OK")
                    self.assertEqual(wizard.page("destination").text(IDC_DEST_DIR), directory)
                wizard.press(CANCEL)
                self.assertEqual(wizard.end(), ([], CANCELLED))
                self.assert_nothing_installed(s)
                self.assertFalse(os.path.exists(host(s, INSTALL_DIR["xp32"])))

    def test_too_little_disk_space(self):
        sizes = sum(os.path.getsize(os.path.join(SAMPLE_TREE, section, name))
                    for section in ("Main", "Bases", "Docs") for name in os.listdir(os.path.join(SAMPLE_TREE, section))
                    if os.path.isfile(os.path.join(SAMPLE_TREE, section, name)))
        # The selected components in KB, and 40 MB more for a fresh installation.
        mb = (sizes // 1024 + 40960 + 1023) // 1024
        for template, lang in [("xp32", "en"), ("win7-64", "ru")]:
            t = TEXTS[lang]
            with self.subTest(template=template, lang=lang), Machine(f"disk-space-{template}-{lang}", template,
                                                                      lang) as s:
                drive = s.mount_tmpfs(os.path.join(s.root, "small"), 4)
                s.set_drive("d", drive)
                wizard = self.run_to_destination(s, r"D:\QZ\Server")
                for name in ("components", "ready"):
                    wizard.page(name)
                    wizard.press(NEXT)
                box = wizard.box()
                self.assertEqual((box.caption, box.text),
                                 (t["error caption"], t["disk space"].format(mb=mb, root="D:\\")))
                wizard.answer(box, "OK")
                box = wizard.box()
                self.assertEqual((box.caption, box.text), ("", t["aborted"]))
                wizard.answer(box, "OK")
                self.assertEqual(wizard.end(), ([], 210))
                self.assertEqual(os.listdir(drive), [])
                self.assert_nothing_installed(s)


if __name__ == "__main__":
    unittest.main()
