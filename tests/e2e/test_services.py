"""The product's services through the real sample setup under Wine: what a
fresh installation creates and starts, what a later run stops, removes,
creates again and starts, and what it does when a service will not stop, a
program of the product still runs, a service will not start, or the run
stops after the old services were removed. Services are read back from the
service manager inside the machine (readback.exe).

The sample's services are QzAcquisition (qzsvc.exe) and QzArchive
(Archive\\qzarc.exe, the same program, depending on QzAcquisition); both
start automatically and are started after the installation. The program's
"<program>.ini" beside it makes it slow or stubborn to stop, or makes it end
before it reaches the service manager; it writes what it did to
"<program>.log". qzhold.exe holds the mutex of the product's running programs
while the window driver holds its lock file.

Two machines: Windows XP in English, where each scenario follows the one
before it over the same installation, and Windows 7 (WOW64) in Russian,
which starts from a run that stops before anything was installed.
"""
import json
import os
import subprocess
import time
import unittest

import _path  # noqa: F401  (the bench library and its wizard driver)
from resource_ids import IDC_DEST_DIR, IDC_INSTALL_SERVICES, IDC_QUESTION, RUN_BOXES
from wizard import Machine, hold_programs_mutex, host, install, readback, release_programs_mutex

NAMES = ("QzAcquisition", "QzArchive")
STOPPED, STOP_PENDING, RUNNING = 1, 3, 4
AUTO, ON_DEMAND = 2, 3
OWN_PROCESS = 16
DOES_NOT_EXIST = 1060
# The program of each service below the installation directory, and the
# services it depends on.
PROGRAMS = {"QzAcquisition": "qzsvc.exe", "QzArchive": "Archive\\qzarc.exe"}
DEPENDENCIES = {"QzAcquisition": [], "QzArchive": ["QzAcquisition"]}
TEXTS = {
    "en": {
        "display": {"QzAcquisition": "QZ data acquisition", "QzArchive": "QZ archive"},
        "install services": "Install services",
        "offers": ["Show release notes", "Start data acquisition", "Open the plant monitor"],
        "attention": "ATTENTION!",
        "error caption": "Installation error (QZ SCADA Server 2.3).",
        "yes no": ["Yes", "No"],
        "ok": ["OK"],
        "create": "Directory {dir} does not exist.\nCreate?",
        "aborted": "Installation will be aborted",
        # Two blanks where a remote machine's name would stand.
        "stop": "Some services in the system  have to be stopped/replaced.\nDo you wish to stop them now?",
        "programs": "Some processes of previous installation are still running!\nCopying impossible. Terminate "
                    "them and try again.\nPress <NO> to abort.",
        "timeout": "setupStopService(): Timeout while stopping service '{name}'!",
        "retry": "Error stopping services!\nRetry?",
        "start failed": "setupStartService(): Cannot start service '{name}' ({code})!",
        "upgrade": "You are going to upgrade fron software version 2.3 to version 2.4.\nAfter you complete the "
                   "installation the downgrade can be problematic.\nWe strongly recommend you to abort the "
                   "installation and make backup copies\nof your work files and configuration for possible "
                   "downgrade purposes.\nDo you really wish to proceed?",
    },
    "ru": {
        "display": {"QzAcquisition": "Сбор данных QZ", "QzArchive": "Архив QZ"},
        "install services": "Установить службы",
        "offers": ["Открыть сведения о выпуске", "Запустить сбор данных", "Открыть монитор объекта"],
        "attention": "ВНИМАНИЕ!",
        "yes no": ["Да", "Нет"],
        "ok": ["ОК"],
        "create": "Каталог '{dir}' не существует.\nСоздать?",
        "aborted": "Установка ПО будет прервана!",
        "stop": "В системе  запущены службы устанавливаемого ПО!\nДля продолжения установки их необходимо "
                "остановить.\nПодтверждаете остановку?",
        "upgrade": "Вы собираетесь совершить переход от версии ПО  2.3 к версии 2.4.\nПосле установки возврат к "
                   "старой версии будет затруднен.\nРекомендуем сделать Backup-копию файлов комплекса.\n"
                   "Подтверждаете установку?",
    },
}


def services(s):
    """{name: what the service manager holds of it} of both services."""
    return dict(zip(NAMES, readback(s, *[q for name in NAMES for q in ("service", name)])))


def services_meanwhile(s):
    """services(s) while the setup runs: readback.exe is started beside the
    window driver, which keeps watching the setup."""
    out = r"C:\qz\meanwhile.json"
    subprocess.run(["wine", r"C:\qz\readback.exe", out] + [q for name in NAMES for q in ("service", name)],
                   env=s.env, cwd=s.qz_dir, check=True, stderr=subprocess.DEVNULL)
    with open(host(s, out), encoding="utf-8") as f:
        replies = [json.loads(line) for line in f]
    os.remove(host(s, out))
    return dict(zip(NAMES, replies))


def settled(s, states, seconds=10):
    """The services once they have reached the states given ({name: state}),
    or as they are when that takes longer: a start or a stop may still be
    under way when the setup ends."""
    for _ in range(int(seconds * 2)):
        got = services(s)
        if all(got[name].get("state") == state for name, state in states.items()):
            break
        time.sleep(0.5)
    return got


def plant(s, path, text):
    """A file of the machine written from the outside, as the administrator
    would; dated long ago, so that a package's copy replaces it without asking."""
    with open(host(s, path), "w", newline="\r\n") as f:
        f.write(text)
    os.utime(host(s, path), (1e9, 1e9))


def events(s, folder, name):
    """What the service's program wrote to its log: [(what, system time in ms)]."""
    path = host(s, folder + PROGRAMS[name].replace(".exe", ".log"))
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [(what, int(ms)) for what, ms in (line.split() for line in f.read().splitlines())]


def log(s, folder, name):
    return [what for what, _ in events(s, folder, name)]


def described(boxes):
    """(caption, text, buttons, answer) of each box; the overwrite question's
    text is its own control's."""
    return [(b.caption, b.text or next((c["text"] for c in b.children if c["id"] == IDC_QUESTION), ""), b.buttons,
             answer) for b, answer in boxes]


class StagedMachine(unittest.TestCase):
    """One machine (MACHINE: name, template, language) for the whole class;
    its stages are the test methods in the order of their names, each one
    going on from the machine as the stage before left it. A stage whose setup
    run did not come to its end leaves the machine unknown: the stages after it
    are skipped. A stage whose checks fail after its run holds none up."""

    MACHINE = None

    @classmethod
    def setUpClass(cls):
        machine = Machine(*cls.MACHINE)
        cls.s = machine.__enter__()
        cls.addClassCleanup(machine.__exit__, None, None, None)
        cls.t = TEXTS[cls.MACHINE[2]]
        cls.unsettled = None  # the stage whose run has not come to its end
        cls.timings = {}

    @classmethod
    def tearDownClass(cls):
        for name, seconds in cls.timings.items():
            print(f"  {name}: {seconds:.1f} s")

    def setUp(self):
        if type(self).unsettled:
            self.skipTest(f"the machine is not known after {type(self).unsettled}")
        type(self).unsettled = self._testMethodName

    def run_setup(self, timed=None, **options):
        """install() on the class's machine, its time kept under the label
        timed; once it returns, the machine is as this stage leaves it."""
        began = time.monotonic()
        result = install(self.s, **options)
        if timed:
            self.timings[timed] = time.monotonic() - began
        type(self).unsettled = None
        return result

    def assert_services(self, s, folder, lang, start_types, states, dependencies=DEPENDENCIES):
        """Both services as the installation into folder creates them, with
        these start types, in these states, depending on these services."""
        got = settled(s, states)
        for name, start, state in zip(NAMES, start_types, (states[n] for n in NAMES)):
            service = got[name]
            self.assertNotIn("error", service, name)
            # Wine's service manager keeps, after a name list that the ANSI
            # creation passed, whatever memory followed it: the setup's own
            # names are the first ones.
            self.assertEqual(service["dependencies"][:len(dependencies[name]) or 1], dependencies[name], name)
            binary = folder + PROGRAMS[name]
            self.assertEqual({k: service[k] for k in ("binary", "start", "display", "type", "state")},
                             {"binary": f'"{binary}"' if " " in binary else binary, "start": start,
                              "display": TEXTS[lang]["display"][name], "type": OWN_PROCESS, "state": state}, name)

    def assert_no_services(self, s):
        self.assertEqual({name: service.get("code") for name, service in services(s).items()},
                         dict.fromkeys(NAMES, DOES_NOT_EXIST))


class EnglishMachine(StagedMachine):
    """Fresh installation; an upgrade whose data conversion fails after the
    services were stopped and removed, rolled back; the upgrade again; a program of the product running and a service that
    cannot start; a master-stop machine; a service that never stops."""

    MACHINE = ("services-xp32-en", "xp32", "en")
    folder = "C:\\QZ\\Server\\"

    def test_1_fresh_installation(self):
        """Fresh: the services box is offered checked; both services are
        created and started; the finish page offers to start acquisition,
        which then already runs."""
        s, t, folder = self.s, self.t, self.folder
        pages, boxes, code = self.run_setup("fresh installation", tick=(RUN_BOXES[1],))
        self.assertEqual(code, 0)
        self.assertEqual(described(boxes), [(t["attention"], t["create"].format(dir=folder), t["yes no"], "YES")])
        self.assertEqual(pages["components"].boxes((IDC_INSTALL_SERVICES,)),
                         [(IDC_INSTALL_SERVICES, t["install services"], True)])
        self.assertEqual(pages["finish"].boxes(RUN_BOXES),
                         [(RUN_BOXES[i], text, i == 1) for i, text in enumerate(t["offers"])])
        self.assert_services(s, folder, "en", (AUTO, AUTO), dict.fromkeys(NAMES, RUNNING))

    def test_2_upgrade_stopped_by_the_data_conversion(self):
        """Upgrade while both run, the archive set to start on demand and the
        acquisition slow to stop; the data conversion fails: the run is
        rolled back, and the old services come back, pointing at the
        installation, with the start type the administrator chose, running
        again as they ran."""
        s, t, folder = self.s, self.t, self.folder
        self.assertTrue(s.cmd("service", "QzArchive", "starttype", str(ON_DEMAND))["ok"])
        # As the manager holds them now (Wine's forgets a service's
        # dependencies at a change of its start type): the roll back brings
        # them back as they were.
        held = {name: service["dependencies"] for name, service in services(s).items()}
        plant(s, folder + "qzsvc.ini", "[Service]\nStopDelayMs=3000\n")
        type(self).newer = s.place_fixture("sample-2.4.exe")
        pages, boxes, code = self.run_setup("upgrade stopped by the data conversion", exe=self.newer,
                                            env={"QZSUPGR_UPDATE": "0"})
        self.assertEqual(described(boxes), [(t["attention"], t["upgrade"], t["yes no"], "YES"),
                                            (t["attention"], t["stop"], t["yes no"], "YES"),
                                            ("", t["aborted"], t["ok"], "OK")])
        self.assertEqual(code, 210)
        self.assert_services(s, folder, "en", (AUTO, ON_DEMAND), dict.fromkeys(NAMES, RUNNING), held)
        self.assertEqual([log(s, folder, name) for name in NAMES], [["start", "stop", "start"]] * 2)
        # The archive depends on the acquisition: it is stopped first, as
        # Windows refuses to stop a service while a service that depends on
        # it runs (ERROR_DEPENDENT_SERVICES_RUNNING, which Wine does not report).
        stopped = {name: [ms for what, ms in events(s, folder, name) if what == "stop"][-1] for name in NAMES}
        self.assertLess(stopped["QzArchive"], stopped["QzAcquisition"], stopped)

    def test_3_services_created_again(self):
        """The upgrade again, now with the data conversion passing: asked,
        the services stopped, removed, created again, started; the on-demand
        start stays."""
        s, t, folder = self.s, self.t, self.folder
        pages, boxes, code = self.run_setup("services created again", exe=self.newer, env={"QZSUPGR_UPDATE": "1"})
        self.assertEqual(described(boxes), [(t["attention"], t["upgrade"], t["yes no"], "YES"),
                                            (t["attention"], t["stop"], t["yes no"], "YES")])
        self.assertEqual(code, 0)
        self.assert_services(s, folder, "en", (AUTO, ON_DEMAND), dict.fromkeys(NAMES, RUNNING))
        self.assertEqual([log(s, folder, name) for name in NAMES], [["start", "stop", "start", "stop", "start"]] * 2)

    def test_4_program_running_archive_not_starting(self):
        """A program of the product holds the mutex: after the stop, five
        probes, then the question; once it has ended, Yes goes on. The
        archive's program ends before it reaches the service manager: its
        start fails with an error box, and the installation completes."""
        s, t, folder = self.s, self.t, self.folder
        plant(s, folder + "Archive\\qzarc.ini", "[Service]\nStarts=0\n")
        # The last run completed the installed brimlet.ini: dated back, the
        # package's copy replaces it without the overwrite question.
        os.utime(host(s, folder + "Data\\Main\\brimlet.ini"), (1e9, 1e9))
        hold_programs_mutex(s)
        asked = {}

        def answer(box):
            if box.text == t["programs"]:
                asked["programs"] = time.monotonic()
                release_programs_mutex(s)
            elif box.text == t["stop"]:
                asked["stop"] = time.monotonic()
            return None
        pages, boxes, code = self.run_setup("program running, archive not starting", exe=self.newer, answers=answer)
        self.timings["stop question to programs question"] = asked["programs"] - asked["stop"]
        self.assertEqual(described(boxes), [
            (t["attention"], t["stop"], t["yes no"], "YES"),
            (t["attention"], t["programs"], t["yes no"], "YES"),
            (t["error caption"], t["start failed"].format(name="QzArchive", code=1053), t["ok"], "OK")])
        self.assertEqual(code, 0)
        self.assertIn("finish", pages)
        self.assert_services(s, folder, "en", (AUTO, ON_DEMAND), {"QzAcquisition": RUNNING, "QzArchive": STOPPED})
        self.assertEqual(log(s, folder, "QzArchive")[-1], "refused")

    def test_5_master_stop(self):
        """A machine that the product's master stop keeps still (its
        brimlet.ini says so): the services are created to start on demand,
        the acquisition keeping the automatic start it has, and none is
        started; the finish page's offer, ticked, starts the acquisition."""
        s, t, folder = self.s, self.t, self.folder
        brimlet = host(s, folder + "Data\\Main\\brimlet.ini")
        with open(brimlet, "rb") as f:
            kept = f.read()
        self.assertIn(b"MasterStopBrimlet=0", kept)
        with open(brimlet, "wb") as f:
            f.write(kept.replace(b"MasterStopBrimlet=0", b"MasterStopBrimlet=1"))
        for record in (brimlet, host(s, folder + "velmserv.ini")):  # as above, and no longer always replaced
            os.utime(record, (1e9, 1e9))
        at_finish = {}

        def on_page(page):
            if page.name == "finish":
                at_finish.update(services_meanwhile(s))
        pages, boxes, code = self.run_setup("master stop", exe=self.newer, tick=(RUN_BOXES[1],), on_page=on_page)
        self.assertEqual(described(boxes), [(t["attention"], t["stop"], t["yes no"], "YES")])
        self.assertEqual(code, 0)
        self.assertEqual({name: (at_finish[name]["start"], at_finish[name]["state"]) for name in NAMES},
                         {"QzAcquisition": (AUTO, STOPPED), "QzArchive": (ON_DEMAND, STOPPED)})
        # The description's settings for such machines name no dependency.
        self.assert_services(s, folder, "en", (AUTO, ON_DEMAND), {"QzAcquisition": RUNNING, "QzArchive": STOPPED},
                             dict.fromkeys(NAMES, []))

    def test_6_service_that_never_stops(self):
        """The acquisition never stops: the time-out after about 60 s, the
        retry question; No stops the installation before a file is touched
        and a service removed."""
        s, t, folder = self.s, self.t, self.folder
        plant(s, folder + "qzsvc.ini", "[Service]\nStops=0\n")
        readme = host(s, folder + "readme.txt")
        with open(readme, "a") as f:
            f.write("Local note.\n")
        os.utime(readme, (1e9, 1e9))
        with open(readme, "rb") as f:
            before = f.read()
        answers = {t["retry"]: "NO"}
        try:
            pages, boxes, code = self.run_setup("service that never stops", exe=self.newer, answers=answers,
                                                timeout=120)
            self.assertEqual(described(boxes), [
                (t["attention"], t["stop"], t["yes no"], "YES"),
                (t["error caption"], t["timeout"].format(name="QzAcquisition"), t["ok"], "OK"),
                (t["attention"], t["retry"], t["yes no"], "NO"),
                ("", t["aborted"], t["ok"], "OK")])
            self.assertEqual(code, 210)
            with open(readme, "rb") as f:
                self.assertEqual(f.read(), before)
            self.assertEqual(os.stat(readme).st_mtime, 1e9)
            self.assert_services(s, folder, "en", (AUTO, ON_DEMAND),
                                 {"QzAcquisition": STOP_PENDING, "QzArchive": STOPPED}, dict.fromkeys(NAMES, []))
            self.assertEqual(log(s, folder, "QzAcquisition")[-1], "stuck")
        finally:
            # The stuck program would hold the machine's shutdown up.
            killed = s.cmd("service", "QzAcquisition", "kill")
        self.assertTrue(killed["ok"], killed)


class RussianMachine(StagedMachine):
    """A fresh installation into a directory with a blank that stops after
    the service step: nothing is created, and the run is rolled back. One
    with the services box cleared installs without them. The next run finds
    the installation without services: the box is offered cleared, and a
    run with it cleared creates and offers none. One with it checked creates
    and starts them, with their Russian names."""

    MACHINE = ("services-win7-64-ru", "win7-64", "ru")
    folder = "C:\\QZ\\Plant Server\\"

    def test_1_stopped_after_the_service_step(self):
        s, t, folder = self.s, self.t, self.folder
        pages, boxes, code = self.run_setup(directory=folder, env={"QZSUPGR_UPDATE": "0"})
        self.assertEqual(pages["components"].boxes((IDC_INSTALL_SERVICES,)),
                         [(IDC_INSTALL_SERVICES, t["install services"], True)])
        self.assertEqual(described(boxes), [(t["attention"], t["create"].format(dir=folder), t["yes no"], "YES"),
                                            ("", t["aborted"], t["ok"], "OK")])
        self.assertEqual(code, 210)
        self.assert_no_services(s)

    def test_1a_installed_without_services(self):
        s, t, folder = self.s, self.t, self.folder
        self.assertFalse(os.path.exists(host(s, folder)), "the stopped run was rolled back")
        pages, boxes, code = self.run_setup(directory=folder, components={IDC_INSTALL_SERVICES: False},
                                            env={"QZSUPGR_UPDATE": "1"})  # the bench keeps a variable once set
        self.assertEqual((described(boxes), code),
                         ([(t["attention"], t["create"].format(dir=folder), t["yes no"], "YES")], 0))
        self.assert_no_services(s)

    def test_2_found_without_services(self):
        s, t, folder = self.s, self.t, self.folder
        pages, boxes, code = self.run_setup()
        self.assertEqual(pages["destination"].text(IDC_DEST_DIR), folder)
        self.assertEqual(pages["components"].boxes((IDC_INSTALL_SERVICES,)),
                         [(IDC_INSTALL_SERVICES, t["install services"], False)])
        self.assertEqual((described(boxes), code), ([], 0))
        self.assertEqual(pages["finish"].boxes(RUN_BOXES),
                         [(RUN_BOXES[0], t["offers"][0], False), (RUN_BOXES[1], t["offers"][2], False)])
        self.assert_no_services(s)

    def test_3_services_box_checked(self):
        s, t, folder = self.s, self.t, self.folder
        pages, boxes, code = self.run_setup(components={IDC_INSTALL_SERVICES: True}, tick=(RUN_BOXES[1],))
        self.assertEqual((described(boxes), code), ([], 0))
        self.assertEqual(pages["finish"].boxes(RUN_BOXES),
                         [(RUN_BOXES[i], text, i == 1) for i, text in enumerate(t["offers"])])
        self.assert_services(s, folder, "ru", (AUTO, AUTO), dict.fromkeys(NAMES, RUNNING))


if __name__ == "__main__":
    unittest.main()
