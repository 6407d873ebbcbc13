"""The unattended run ("-silent") of the real sample setup under Wine: no
window at any time (the window driver lists the program's windows while it
runs), the wizard's work with its defaults, the answer policy's answers and
the exit codes: a fresh installation on both systems in both languages, the
upgrade to a later package, an installed file that is newer than the
package's under -newer=yes, no and stop, the removal and the full removal.
Cancel's code (202) is checked beside them on the same machine.

Shortcuts, services and the registry value are read back inside the machine
by readback.exe; files on the host.
"""
import os
import re
import time
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, KEY, MADE, NOT_INSTALLED, SERVICES, VALUE
from resource_ids import setup_constant
from test_copying import alter, package_file, read
from test_install import SETUP_LOGS, TEXTS, installed_files, sample_files
from test_planted import digest
from test_programs import NAMES, TEXT_VALUES, entry, listed
from test_uninstall import LISTED, RUNNING, check_data_kept, programs_folder, services
from wizard import (CANCEL, CANCELLED, NEXT, SETUP, Machine, Wizard, computer, host, read_ini, readback,
                    shared_machine)

UNANSWERED = setup_constant("SETUP_EXIT_UNANSWERED")
LATER = r"C:\qz\sample-2.4.exe"  # the sample one version on
VOLATILE = (".log",)
SILENT = ("-silent",)  # what the running services write beside their programs


def run_side_by_side(test, runs, timeout=120, silent=SILENT):
    """Starts every run of runs, (driver, args, exe), one after the other with
    -silent (what silent holds) and its args, each on a window driver of its
    own; while they run, lists their windows over and over: none may be
    visible. Returns the exit codes in the order of runs."""
    for driver, args, exe in runs:
        driver.start(*(silent + args), exe=exe)
    deadline = time.monotonic() + timeout
    codes = [None] * len(runs)
    while None in codes:
        for i, (driver, args, _) in enumerate(runs):
            if codes[i] is not None:
                continue
            shown = [w for w in driver.cmd("windows")["windows"] if w["visible"]]
            if shown:
                driver.screenshot("unexpected window")
            test.assertEqual(shown, [], args)
            reply = driver.cmd("waitexit", 100)
            if reply["ok"]:
                codes[i] = reply["exitcode"]
                driver.screenshot("after " + " ".join(silent + args))
        test.assertLess(time.monotonic(), deadline, f"the unattended runs {[r[1] for r in runs]} did not end")
    return codes


def run_unattended(test, s, *args, exe=SETUP, timeout=120):
    """Runs the setup with -silent and args, no window allowed; returns the exit code."""
    return run_side_by_side(test, [(s, args, exe)], timeout)[0]


STAMP = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")


def log_names(s):
    logs = host(s, SETUP_LOGS)
    return set(os.listdir(logs)) if os.path.isdir(logs) else set()


def read_log(test, s, name):
    """The lines of a log of the machine's default place (UTF-8, CR LF, every
    line with its time), without their times; also checks that the log names
    itself and ends with the exit code's line."""
    with open(os.path.join(host(s, SETUP_LOGS), name), "rb") as f:
        lines = f.read().decode("utf-8").split("\r\n")
    test.assertEqual(lines[-1], "", name)
    test.assertEqual([line for line in lines[:-1] if not STAMP.match(line)], [], name)
    texts = [line[24:] for line in lines[:-1]]
    test.assertTrue(texts[0].startswith("setup: started, command line: "), texts[0])
    test.assertIn(f"log: {SETUP_LOGS}\\{name}", texts)
    test.assertTrue(texts[-1].startswith("exit: code "), texts[-1])
    return texts


def run_logged(test, s, *args, exe=SETUP):
    """run_unattended, then the one new log of the run: (exit code, its lines
    without their times). The log's last line is the summary with the exit code."""
    before = log_names(s)
    code = run_unattended(test, s, *args, exe=exe)
    new = sorted(log_names(s) - before)
    test.assertEqual(len(new), 1, new)
    texts = read_log(test, s, new[0])
    test.assertTrue(texts[-1].startswith(f"exit: code {code} ("), (args, texts[-1]))
    return code, texts


def log_span(s, name):
    """The times of a log's first and last line, as their text (which sorts as the time)."""
    with open(os.path.join(host(s, SETUP_LOGS), name), encoding="utf-8") as f:
        lines = f.read().splitlines()
    return lines[0][:23], lines[-1][:23]


def steps_of(texts, kind):
    """{step: how it ended} of the install or removal steps that the log times."""
    found = (re.match(kind + r": (\w+): (.*), \d+ ms$", x) for x in texts)
    return {m.group(1): m.group(2) for m in found if m}


def named(texts, prefix):
    """What the lines that begin with prefix name, in their order."""
    return [x[len(prefix):] for x in texts if x.startswith(prefix)]


def installation(s, folder):
    """What the installation holds, for a comparison before and after a run:
    each file's content (but what the services write), the services' states,
    the registry value."""
    files = {name: digest(path) for name, path in installed_files(s, folder).items()
             if not name.endswith(VOLATILE)}
    return {"files": files, "services": services(s), "value": readback(s, "regsz", KEY, VALUE)[0]}


def installed_version(s, folder):
    return (read_ini(host(s, folder + "velmserv.ini"))["info"]["version"],
            read_ini(host(s, folder + "Data\\Main\\brimlet.ini"))["main"]["version"])


class UnattendedRuns(unittest.TestCase):
    """Installation, upgrade and removal without a window. The first two
    machines go on from the installation through the later runs; the third
    has a screen that the wizard would refuse (101), which a run without a
    window does not look at."""

    CASES = [("xp32", "en", True, (1024, 768)), ("win7-64", "ru", True, (1024, 768)),
             ("xp32", "ru", False, (800, 480)), ("win7-64", "en", False, (1024, 768))]

    def test_install_upgrade_and_remove(self):
        for template, lang, further, screen in self.CASES:
            with self.subTest(template=template, lang=lang), Machine(f"silent-{template}-{lang}", template, lang,
                                                                      screen=screen) as s:
                folder = INSTALL_DIR[template]
                # The default directory does not exist: it is created without a question.
                code, log = run_logged(self, s)
                self.assertEqual(code, 0)
                self.check_installed(s, lang, folder)
                self.check_install_log(log, lang, folder)
                self.check_listed(s, lang, folder, "2.3")
                if not further:
                    continue
                s.place_fixture("sample-2.4.exe")
                # The upgrade question, the services' stop and the library's data: all yes.
                code, log = run_logged(self, s, exe=LATER)
                self.assertEqual(code, 0)
                self.assertEqual(installed_version(s, folder), ("2.4", "00020004"))
                self.assertEqual(services(s), [RUNNING, RUNNING])
                self.assertEqual(readback(s, "regsz", KEY, VALUE)[0]["text"], folder)
                self.check_upgrade_log(log, folder)
                self.check_listed(s, lang, folder, "2.4")
                self.check_removal(s, lang, folder)

    def check_policy_answers(self, texts, count):
        """Every question of the run answered by the policy, yes; no box shown to anyone."""
        questions = named(texts, "question: ")
        self.assertEqual(len(questions), count, questions)
        for question in questions:
            self.assertTrue(question.endswith(" | answer: yes (policy)"), question)
        self.assertEqual([x for x in texts if x.endswith("(user)")], [])

    def check_install_log(self, texts, lang, folder):
        """A fresh installation's log: its steps with their times, the policy's
        answers (the upgrade library's data, the directory to create), every
        file written, the services created and started, the registry value,
        the journal's commit."""
        steps = steps_of(texts, "install")
        for step in ("instCheckTargets", "instBeginJournal", "instCreatePaths", "instCopyFiles",
                     "instSetupRegKeysAndAccesses", "instCreateShortcuts", "instInstallServices",
                     "instWriteInstRecord", "instRegisterProgram", "instStartDrivers"):
            self.assertEqual(steps.get(step), "done", (step, steps))
        self.check_policy_answers(texts, 2)
        create = TEXTS[lang]["create"].format(dir=folder).replace("\n", "\\n")
        self.assertIn(f"question: {create} | answer: yes (policy)", texts)
        self.assertEqual(sorted(named(texts, "file: written ")), sorted(folder + name for name in sample_files()))
        self.assertEqual(named(texts, "file: kept "), [])
        self.check_services_log(texts, ("created", "started"))
        self.assertIn(f"registry: written HKLM\\{KEY}\\{VALUE} = {folder}", texts)
        self.assertTrue(any(re.match(r"journal: committed, \d+ entries$", x) for x in texts))
        self.assertIn("unpack: directory C:\\$QZSRVS$.TMP", texts)

    def check_upgrade_log(self, texts, folder):
        """The upgrade's log: the policy's three yes (the upgrade, the library's
        data, the services' stop), the services stopped, removed, created and
        started again, the program files written and the data kept."""
        self.assertIn("package: version 2.4, built 18.12.2026 10:00", texts)
        self.assertEqual(steps_of(texts, "install").get("instCopyFiles"), "done")
        self.check_policy_answers(texts, 3)
        written, kept = named(texts, "file: written "), named(texts, "file: kept ")
        self.assertEqual(sorted(kept), sorted(f"{folder}{name} (component keeps existing files)"
                                              for name in ("Data\\Servers\\alarms.db", "Data\\Servers\\Tags\\tags.db")))
        for name in LISTED + ["velmserv.ini"]:
            self.assertIn(folder + name, written)
        self.assertTrue(set(written) <= {folder + name for name in sample_files()}, written)
        self.check_services_log(texts, ("stopped", "removed", "created", "started"))
        self.assertIn(f"registry: written HKLM\\{KEY}\\{VALUE} = {folder}", texts)
        self.assertTrue(any(re.match(r"journal: committed, \d+ entries$", x) for x in texts))

    def check_removal_log(self, texts, folder, full):
        """A removal's log: its steps with their times, the services stopped and
        removed, the listed files removed, the registry value removed, the
        last box taken by the policy; a full removal's question answered yes."""
        steps = steps_of(texts, "removal")
        for step in ("uninstCheckServices", "uninstRemoveServices", "uninstWaitForPrograms", "uninstCleanStartMenu",
                     "uninstRemoveFiles", "removeDirectory", "cleanRegistry"):
            self.assertEqual(steps.get(step), "done", (step, steps))
        self.check_policy_answers(texts, 1 if full else 0)
        self.assertIn(f"removal of {folder}" + (" with its data" if full else ""), texts)
        self.assertEqual(sorted(named(texts, "file: removed ")), sorted(folder + name for name in LISTED))
        self.check_services_log(texts, ("stopped", "removed"))
        self.assertIn(f"registry: removed HKLM\\{KEY}\\{VALUE}", texts)
        self.assertTrue(any(x.startswith("box: ") and x.endswith(" | answer: OK (policy)") for x in texts), texts)

    def check_services_log(self, texts, operations):
        """Each of the sample's services went through the operations, in this order."""
        for name in SERVICES:
            done = [x.split(" ")[1] for x in texts if re.match(rf"service: \w+ {name}( |$)", x)]
            self.assertEqual(done, list(operations), name)

    def check_listed(self, s, lang, folder, version):
        """The entry in the list of installed programs, as Wine's own list and
        the registry show it; gone when version is None."""
        if version is None:
            self.assertNotIn(NAMES[lang], listed(s, lang))
            self.assertEqual(entry(s), {name: 2 for name in TEXT_VALUES})
            return
        self.assertIn(NAMES[lang], listed(s, lang))
        values = entry(s)
        self.assertEqual((values["DisplayVersion"], values["InstallLocation"]), (version, folder))
        self.assertTrue(values["UninstallString"].endswith(" -remove"), values)
        self.assertTrue(values["QuietUninstallString"].endswith(" -silent -remove"), values)

    def check_installed(self, s, lang, folder):
        """Every file of the components that the components page selects on a
        fresh machine (Documentation among them), the services running from
        there, the language's shortcuts and the registry value."""
        expected, installed = sample_files(), installed_files(s, folder)
        self.assertEqual(sorted(installed), sorted(list(expected) + [MADE, "qzsvc.log", "Archive\\qzarc.log"]))
        for name in ("qzsvc.exe", "Archive\\qzarc.exe", "qzmon.exe", "Docs\\manual.txt"):
            self.assertEqual(digest(installed[name]), digest(expected[name]), name)
        self.assertEqual(installed_version(s, folder), ("2.3", "00020003"))
        self.assertEqual(services(s), [RUNNING, RUNNING])
        programs = programs_folder(s)
        links = TEXTS[lang]["links"]
        queries = ["regsz", KEY, VALUE]
        for name in sorted(links):
            queries += ["link", programs + name]
        value, *replies = readback(s, *queries)
        self.assertEqual(value, {"type": 1, "size": len(folder) + 1, "text": folder})
        for name, link in zip(sorted(links), replies):
            target, arguments, description = links[name]
            self.assertEqual((link["target"], link["arguments"], link["description"]),
                             (folder + target, arguments, description), name)

    def check_removal(self, s, lang, folder):
        """-remove keeps the data, -remove=full (after a new installation)
        takes the directory with it; both without a question or a window."""
        code, log = run_logged(self, s, "-remove")
        self.assertEqual(code, 0)
        self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
        self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)
        self.assertFalse(os.path.exists(host(s, programs_folder(s) + sorted(TEXTS[lang]["links"])[0])))
        check_data_kept(self, s, folder)
        self.check_removal_log(log, folder, full=False)
        self.check_listed(s, lang, folder, None)
        # Nothing is installed any more: a removal has nothing to remove.
        stopped = setup_constant("SETUP_EXIT_UNINSTALL_STOPPED")
        code, log = run_logged(self, s, "-remove=full")
        self.assertEqual(code, stopped)
        self.assertEqual([x for x in log if x.startswith(("file: ", "service: ", "registry: "))], [])
        self.assertEqual(run_unattended(self, s), 0)
        self.assertEqual(services(s), [RUNNING, RUNNING])
        code, log = run_logged(self, s, "-remove=full")
        self.assertEqual(code, 0)
        self.assertFalse(os.path.exists(host(s, folder)))
        self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
        self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)
        self.check_removal_log(log, folder, full=True)
        self.check_listed(s, lang, folder, None)


def drive_c(s, leave_out=(SETUP_LOGS,)):
    """Every entry of drive C: (a file with its size and time), for a
    comparison before and after a run, but what a run adds by its nature
    (its log)."""
    top = host(s, "C:\\")
    left_out = {os.path.normcase(host(s, p)) for p in leave_out}
    found = {}
    for directory, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if os.path.normcase(os.path.join(directory, d)) not in left_out]
        for name in dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            found[os.path.relpath(path, top)] = (info.st_size, info.st_mtime_ns) if name in files else None
    return found


class RefusedDestinations(unittest.TestCase):
    """A destination that the setup never installs into ends an unattended run
    with 213 before anything is changed: no registry value, no service, not a
    file or directory more on drive C:, the reason in the log. A folder in
    Program Files installs."""

    TEXT = ("The setup does not install into {dir}: {reason}.\\nOther programs and the users keep their files "
            "there, and a full removal would delete them. Choose a directory of its own, such as a folder in the "
            "folder of the programs.")

    def test_system_folders_refused_before_any_change(self):
        with Machine("silent-system-folders") as s:
            programs = readback(s, "folder", str(0x26))[0]["path"]  # CSIDL_PROGRAM_FILES
            self.assertEqual(programs, r"C:\Program Files")
            cases = [(r"C:\windows", "it is the Windows directory C:\\windows"),
                     (r"C:\WINDOWS\system32\QZ", "it lies in the Windows directory C:\\windows"),
                     ("C:\\Program Files", "it is the folder of the programs C:\\Program Files"),
                     ("C:\\", "it is the root of a drive or share"),
                     (r"C:\users\QZ", "it lies in the folder of the user profiles C:\\users"),
                     ("C:\\ProgramData\\", "it is the folder of the data that all users share C:\\ProgramData")]
            os.makedirs(host(s, SETUP_LOGS), exist_ok=True)  # what the first run of a machine makes for its log
            for directory, reason in cases:
                with self.subTest(directory=directory):
                    before = drive_c(s)
                    code, log = run_logged(self, s, "-dir=" + directory)
                    self.assertEqual(code, 213)
                    self.assertIn("box: Installation error (QZ SCADA Server 2.3). | " +
                                  self.TEXT.format(dir=directory, reason=reason) + " | answer: OK (policy)", log)
                    self.assertFalse([x for x in log if x.startswith("install: ")], log)
                    self.assertEqual(drive_c(s), before)
                    self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
                    self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)
            folder = programs + "\\QZ\\Server\\"
            code, log = run_logged(self, s, "-dir=" + folder)
            self.assertEqual(code, 0)
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0]["text"], folder)
            self.assertEqual(services(s), [RUNNING, RUNNING])
            self.assertTrue(os.path.isfile(host(s, folder + "qzsvc.exe")))


    def test_upgrade_of_an_installation_registered_in_program_files_is_refused(self):
        # An earlier version may have been installed there: its upgrade is
        # refused the same way, the registered value and the folder left alone.
        with Machine("silent-registered-in-programs") as s:
            s.add_registry("system.reg", KEY.replace("\\", "\\\\"), {VALUE: "C:\\\\Program Files"})
            os.makedirs(host(s, SETUP_LOGS), exist_ok=True)
            before = drive_c(s)
            code, log = run_logged(self, s)
            self.assertEqual(code, 213)
            self.assertIn("upgrade of C:\\Program Files\\ (version 1.0)", log)
            self.assertIn("box: Installation error (QZ SCADA Server 2.3). | " + self.TEXT.format(
                dir="C:\\Program Files\\", reason="it is the folder of the programs C:\\Program Files") +
                " | answer: OK (policy)", log)
            self.assertEqual(drive_c(s), before)
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0]["text"], "C:\\Program Files")


class TwoMachinesAtOnce(unittest.TestCase):
    """Two unattended network installations started at the same time from one
    workstation onto two machines: both end 0, each machine holds its
    installation, each run wrote its own log and unpacked into its own
    directory (the disk's first slot and the next), and neither is left.

    Wine connects a remote registry only under the workstation's own computer
    name, letter case ignored, and opens its own service manager under any
    name (see test_network.py). So the two machines are that name in capitals
    and in small letters: each has its own C$ share (a link in
    dosdevices/unc, each name its own folder), the registry and the services
    are the workstation's for both. The runs therefore leave the services out
    (-services=no), and the registry value, the same for both, is written
    twice."""

    def test_two_installations_side_by_side(self):
        with Machine("silent-two-machines", "xp32", "en") as s:
            folder = INSTALL_DIR["xp32"]
            name = computer(s)
            first, second = name.upper(), name.lower()
            self.assertNotEqual(first, second)
            shared_machine(s, first)  # the workstation's own disks
            other_c = os.path.join(s.root, "second-c")
            os.makedirs(os.path.join(other_c, "windows"))  # what the second machine's registry names as its Windows
            s.share(second, "C$", other_c)
            runs = [(driver, (f"-ni{machine}", "-services=no"), SETUP)
                    for driver, machine in ((s, first), (s.another_driver(), second))]
            self.assertEqual(run_side_by_side(self, runs), [0, 0])

            trees = {first: host(s, folder), second: os.path.join(other_c, *folder[3:].split("\\"))}
            for machine, top in trees.items():
                found = sorted(os.path.relpath(os.path.join(here, n), top).replace("/", "\\")
                               for here, _, names in os.walk(top) for n in names)
                self.assertEqual(found, sorted(list(sample_files()) + [MADE]), machine)
                self.assertEqual(read_ini(os.path.join(top, "velmserv.ini"))["info"]["version"], "2.3", machine)
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0]["text"], folder)

            logs = sorted(log_names(s))
            self.assertEqual(len(logs), 2, logs)
            texts = {}
            for log in logs:
                lines = read_log(self, s, log)
                machine = next(m for m in (first, second) if f'"-ni{m}"' in lines[0])
                texts[machine] = lines
                self.assertTrue(lines[-1].startswith("exit: code 0 ("), (machine, lines[-1]))
                share = f"\\\\{machine}\\C${folder[2:]}"
                self.assertIn("destination: " + share.rstrip("\\"), lines)
                self.assertEqual(sorted(named(lines, "file: written ")), sorted(share + n for n in sample_files()))
            self.assertEqual(sorted(texts), sorted((first, second)))
            unpacked = sorted(d for lines in texts.values() for d in named(lines, "unpack: directory "))
            self.assertEqual(unpacked, ["C:\\$QZSRVS$.TMP", "C:\\$QZSRVS$1.TMP"])
            for directory in unpacked:
                self.assertFalse(os.path.exists(host(s, directory)), directory)
            # The runs overlapped: each began before the other ended.
            (start_a, end_a), (start_b, end_b) = (log_span(s, log) for log in logs)
            self.assertLess(start_a, end_b)
            self.assertLess(start_b, end_a)


class NewerInstalledFile(unittest.TestCase):
    maxDiff = None
    """An installed file of Main changed after the installation, newer than
    the package's: -newer=stop ends the upgrade with 214 and the installation
    as it was; -newer=no upgrades and keeps the file; -newer=yes replaces it.
    Then Cancel's code, before and after the package is unpacked, and network
    mode without a machine's name."""

    def test_newer_answers_and_cancel(self):
        with Machine("silent-newer", "xp32", "en") as s:
            folder = INSTALL_DIR["xp32"]
            self.assertEqual(run_unattended(self, s), 0)
            s.place_fixture("sample-2.4.exe")
            changed = host(s, folder + "plant.cfg")
            alter(changed, time.time() + 86400 * 3)
            ours = read(changed)
            self.assertNotEqual(ours, read(package_file("plant.cfg")))
            before = installation(s, folder)

            self.assertEqual(run_unattended(self, s, "-newer=stop", exe=LATER), UNANSWERED)
            self.assertEqual(installation(s, folder), before)
            self.assertEqual(installed_version(s, folder), ("2.3", "00020003"))
            self.assertFalse(os.path.exists(host(s, r"C:\$QZSRVS$.TMP")))

            self.assertEqual(run_unattended(self, s, "-newer=no", exe=LATER), 0)
            self.assertEqual(installed_version(s, folder), ("2.4", "00020004"))
            self.assertEqual(read(changed), ours)

            self.assertEqual(run_unattended(self, s, "-newer=yes", exe=LATER), 0)
            self.assertEqual(read(changed), read(package_file("plant.cfg")))
            self.assertEqual(services(s), [RUNNING, RUNNING])

            # Cancel ends an interactive run with 202, whether anything was done.
            upgraded = installation(s, folder)
            for pages in (["welcome"], ["welcome", "maintenance"]):
                with self.subTest(cancelled_on=pages[-1]):
                    wizard = Wizard(s, LATER)
                    for name in pages[:-1]:
                        wizard.page(name)
                        wizard.press(NEXT)  # the package is unpacked
                    wizard.page(pages[-1])
                    wizard.press(CANCEL)
                    self.assertEqual(wizard.end(), ([], CANCELLED))
                    self.assertEqual(installation(s, folder), upgraded)
            # Network mode without a machine's name would ask for one in a
            # dialog: the switches are refused (120) before any step, and the
            # log says why.
            code, log = run_logged(self, s, "-ni")
            self.assertEqual(code, setup_constant("SETUP_EXIT_SWITCH_REFUSED"))
            self.assertTrue(any("-ni" in x and "-silent" in x for x in log[1:-1]), log)


if __name__ == "__main__":
    unittest.main()
