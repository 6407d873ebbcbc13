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
import time
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, KEY, NOT_INSTALLED, VALUE
from resource_ids import setup_constant
from test_copying import alter, package_file, read
from test_install import TEXTS, installed_files, sample_files
from test_planted import digest
from test_uninstall import RUNNING, check_data_kept, programs_folder, services
from wizard import CANCEL, CANCELLED, NEXT, SETUP, Machine, Wizard, host, read_ini, readback

UNANSWERED = setup_constant("SETUP_EXIT_UNANSWERED")
LATER = r"C:\qz\sample-2.4.exe"  # the sample one version on
VOLATILE = (".log",)
SILENT = ("-silent",)  # what the running services write beside their programs


def run_unattended(test, s, *args, exe=SETUP, timeout=120):
    """Runs the setup with -silent and args; while it runs, lists its windows
    over and over: none may be visible. Returns the exit code."""
    s.start(*(SILENT + args), exe=exe)
    deadline = time.monotonic() + timeout
    while True:
        shown = [w for w in s.cmd("windows")["windows"] if w["visible"]]
        if shown:
            s.screenshot("unexpected window")
        test.assertEqual(shown, [], args)
        reply = s.cmd("waitexit", 100)
        if reply["ok"]:
            break
        test.assertLess(time.monotonic(), deadline, f"the unattended run {args} did not end")
    s.screenshot("after " + " ".join(SILENT + args))
    return reply["exitcode"]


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
                self.assertEqual(run_unattended(self, s), 0)
                self.check_installed(s, lang, folder)
                if not further:
                    continue
                s.place_fixture("sample-2.4.exe")
                # The upgrade question, the services' stop and the library's data: all yes.
                self.assertEqual(run_unattended(self, s, exe=LATER), 0)
                self.assertEqual(installed_version(s, folder), ("2.4", "00020004"))
                self.assertEqual(services(s), [RUNNING, RUNNING])
                self.assertEqual(readback(s, "regsz", KEY, VALUE)[0]["text"], folder)
                self.check_removal(s, lang, folder)

    def check_installed(self, s, lang, folder):
        """Every file of the components that the components page selects on a
        fresh machine (Documentation among them), the services running from
        there, the language's shortcuts and the registry value."""
        expected, installed = sample_files(), installed_files(s, folder)
        self.assertEqual(sorted(installed), sorted(list(expected) + ["qzsvc.log", "Archive\\qzarc.log"]))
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
        self.assertEqual(run_unattended(self, s, "-remove"), 0)
        self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
        self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)
        self.assertFalse(os.path.exists(host(s, programs_folder(s) + sorted(TEXTS[lang]["links"])[0])))
        check_data_kept(self, s, folder)
        # Nothing is installed any more: a removal has nothing to remove.
        self.assertEqual(run_unattended(self, s, "-remove=full"), setup_constant("SETUP_EXIT_UNINSTALL_STOPPED"))
        self.assertEqual(run_unattended(self, s), 0)
        self.assertEqual(services(s), [RUNNING, RUNNING])
        self.assertEqual(run_unattended(self, s, "-remove=full"), 0)
        self.assertFalse(os.path.exists(host(s, folder)))
        self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
        self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)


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
            # Network mode without a machine's name would ask for one in a dialog:
            # the switches do not go together.
            self.assertEqual(run_unattended(self, s, "-ni"), setup_constant("SETUP_EXIT_SWITCH_REFUSED"))


if __name__ == "__main__":
    unittest.main()
