"""What a run acts on, through the real sample setup under Wine: an
installation moved into another directory (unattended and through the
destination page) ends with its services running from the new directory and
the registry value naming it, the old directory's files left where they are;
a removal after the installation directory was deleted by hand, run as
Windows runs the uninstall command, still removes the product's services and
shortcuts, and does not end 0 when a service of the product stays.

Services, shortcuts and registry values are read back inside the machine by
readback.exe; files on the host.
"""
import os
import shlex
import shutil
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import FOLDER, KEY, NOT_INSTALLED, SERVICES, VALUE
from test_interrupted import KILLED
from test_programs import entry
from test_unattended import run_logged, run_unattended
from test_uninstall import RUNNING, TEXTS, programs_folder, services
from wizard import CANCEL, CANCELLED, Machine, Page, Wizard, host, install, readback

MOVED = "C:\\QZ\\Moved\\"  # with its backslash, as the setup keeps it
REMOVAL_STOPPED = 212


def binaries(s):
    """The program that each of the sample's services runs, as the service manager holds it."""
    return [r.get("binary") for r in readback(s, *[q for name in SERVICES for q in ("service", name)])]


def configurations(s):
    """Each of the sample's services as the service manager holds it, but its process id."""
    return [{k: v for k, v in r.items() if k != "pid"}
            for r in readback(s, *[q for name in SERVICES for q in ("service", name)])]


def kept_copy(s):
    """The kept copy of the setup and its switches, as the uninstall command names them."""
    command = shlex.split(entry(s)["UninstallString"].replace("\\", "/"))
    return command[0].replace("/", "\\"), command[1:]


class MovingAnInstallation(unittest.TestCase):
    """Over an installation in C:\\QZ\\Server, a run into C:\\QZ\\Moved."""

    def check_moved(self, s):
        self.assertEqual(binaries(s), [MOVED + program for program in SERVICES.values()])
        self.assertEqual(services(s), [RUNNING, RUNNING])
        value = readback(s, "regsz", KEY, VALUE)[0]
        self.assertEqual(value.get("text"), MOVED)
        self.assertEqual(entry(s)["InstallLocation"], MOVED)
        self.assertTrue(os.path.isfile(host(s, MOVED + "velmserv.ini")))
        # The old installation's files stay where they are: there is no move of files.
        for program in SERVICES.values():
            self.assertTrue(os.path.isfile(host(s, FOLDER + program)), program)

    def test_unattended_move_and_the_removal_after_it(self):
        with Machine("targets-move") as s:
            self.assertEqual(run_unattended(self, s), 0)
            self.assertEqual(binaries(s), [FOLDER + program for program in SERVICES.values()])
            code, log = run_logged(self, s, "-dir=" + MOVED[:-1])
            self.assertEqual(code, 0, log)
            self.check_moved(s)
            self.assertIn(f"install: the installation moves from {FOLDER} to {MOVED}: its services are created anew "
                          f"there, the registry value names the new directory, and the files in {FOLDER} stay where "
                          "they are", log)
            # The removal that follows is the new directory's.
            self.assertEqual(run_unattended(self, s, "-remove"), 0)
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
            self.assertFalse(os.path.exists(host(s, MOVED + "velmserv.ini")))
            self.assertTrue(os.path.isfile(host(s, FOLDER + "velmserv.ini")))

    def test_move_through_the_destination_page(self):
        with Machine("targets-move-wizard") as s:
            self.assertEqual(install(s)[2], 0)
            pages, boxes, code = install(s, directory=MOVED)
            self.assertEqual(code, 0, [(b.caption, b.text) for b, _ in boxes])
            self.assertIn("destination", pages)
            self.check_moved(s)

    def test_cut_move_is_undone_at_the_next_start(self):
        """The move cut once its first service is created in the new
        directory: the next start puts both old services back as they were,
        running from the old directory, and the registry value names it."""
        with Machine("targets-move-cut") as s:
            self.assertEqual(install(s)[2], 0)
            before = configurations(s)
            _, boxes, code = install(s, directory=MOVED, env={"QZ_FAULT_POINT": "svc-created:QzAcquisition"})
            self.assertEqual(code, KILLED, [(b.caption, b.text) for b, _ in boxes])
            wizard = Wizard(s)
            told = []
            while not isinstance(seen := wizard.wait("welcome"), Page):
                self.assertIsNotNone(seen, f"the setup ended ({wizard.exit_code}) before its wizard")
                told.append(seen.text)
                wizard.answer(seen, "OK")
            wizard.press(CANCEL)
            self.assertEqual(wizard.end(), ([], CANCELLED))
            self.assertEqual(len(told), 1, told)
            self.assertTrue(told[0].startswith("The previous setup run did not end. The installation was restored"),
                            told)
            self.assertEqual(configurations(s), before)
            self.assertEqual(services(s), [RUNNING, RUNNING])
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("text"), FOLDER)


class RemovalWithoutRecord(unittest.TestCase):
    """The installation directory deleted by hand while the services run;
    the uninstall command of the list of installed programs, unattended."""

    def remove_after_deletion(self, s, stuck):
        """Installs, deletes the directory, runs the uninstall command:
        (exit code, the run's log, the shortcuts that the installation made)."""
        self.assertEqual(run_unattended(self, s), 0)
        self.assertEqual(services(s), [RUNNING, RUNNING])
        links = [programs_folder(s) + link for link in TEXTS["en"]["links"]]
        for link in links:
            self.assertTrue(os.path.isfile(host(s, link)), link)
        kept, switches = kept_copy(s)
        shutil.rmtree(host(s, FOLDER))
        if stuck:  # the acquisition's program never stops once asked to
            os.makedirs(host(s, FOLDER))
            with open(host(s, FOLDER + "qzsvc.ini"), "w") as f:
                f.write("[Service]\r\nStops=0\r\n")
        code, log = run_logged(self, s, *switches, exe=kept)
        return code, log, links

    def test_services_and_shortcuts_go(self):
        with Machine("targets-norecord") as s:
            code, log, links = self.remove_after_deletion(s, stuck=False)
            self.assertEqual(code, 0, log)
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
            for link in links:
                self.assertFalse(os.path.exists(host(s, link)), link)
            self.assertEqual(entry(s)["UninstallString"], 2)  # the entry is gone
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)

    def test_a_service_that_stays_is_no_success(self):
        with Machine("targets-norecord-stuck") as s:
            code, log, _ = self.remove_after_deletion(s, stuck=True)
            self.assertEqual(code, REMOVAL_STOPPED, log)
            self.assertIn("setupStopService(): Timeout while stopping service 'QzAcquisition'!", "\n".join(log))
            # Nothing claims the product gone: the entry and the value are there for the next removal.
            self.assertNotEqual(entry(s)["UninstallString"], 2)
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("text"), FOLDER)

if __name__ == "__main__":
    unittest.main()
