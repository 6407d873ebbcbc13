"""Components own their services and shortcuts, on the real setup under Wine:
a product built by the setup builder whose archive service's program lies in
an optional component (Collector) and whose desktop shortcut opens a file of
another one (Docs). Installed without them (-silent -components=Main), the
service is not created and the shortcut not made, and the run ends 0; with
them, the archive's program ending before it reaches the service manager, the
unattended run ends 215 (installed, with errors); without them again, the
archive's program from before is used, and the run ends 0."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from resource_ids import setup_constant
from test_uninstall import RUNNING, STOPPED
from test_unattended import named, run_logged, steps_of
from wizard import SAMPLE_TREE, Machine, host, readback

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MKSETUP = os.path.join(TOP, "tools", "mksetup", "mksetup.py")
WITH_ERRORS = setup_constant("SETUP_EXIT_INSTALLED_WITH_ERRORS")
FOLDER = "C:\\QZ\\Server\\"
EXE = r"C:\qz\components-setup.exe"
ARCHIVE = FOLDER + "Archive\\qzarc.exe"
MANUAL = FOLDER + "Docs\\manual.txt"
DESKTOP_LINK = "QZ Manual.lnk"  # on the all users' desktop


def edit(text, old, new):
    assert old in text, old
    return text.replace(old, new, 1)


def build_fixture(work):
    """The sample with its archive program in an optional section of its own
    and a desktop shortcut and an offer to the optional manual; returns the
    setup and what mksetup --check said."""
    tree = os.path.join(work, "tree")
    shutil.copytree(SAMPLE_TREE, tree)
    os.makedirs(os.path.join(tree, "Collector"))
    shutil.move(os.path.join(tree, "Main", "qzarc.exe"), os.path.join(tree, "Collector", "qzarc.exe"))
    ini = os.path.join(tree, "Main", "velmserv.ini")
    with open(ini, "rb") as f:
        text = f.read().decode("cp1251")
    text = edit(text, "Docs=Documentation\r\n", "Docs=Documentation\r\nCollector=Archive collector\r\n")
    text = edit(text, "[Sec.Docs]", "[Sec.Collector]\r\nune=Archive collector\r\nun=Сборщик архива\r\nau=1\r\n\r\n"
                                    "[Sec.Docs]")
    text = edit(text, "2=qzsvc.exe\r\n", "2=qzsvc.exe\r\n3=Manual\r\n\r\n[Manual]\r\ntrg=Docs\\manual.txt\r\n"
                                         "elnk0=QZ Manual\r\nlnk0=Руководство QZ\r\nspf=25\r\n")
    text = edit(text, "3=Open the plant monitor|R*1qzmon.exe", "3=Open the plant monitor|R*1qzmon.exe\r\n"
                                                               "4=Read the manual|R*1Docs\\manual.txt")
    with open(ini, "wb") as f:
        f.write(text.encode("cp1251"))
    check = subprocess.run([sys.executable, MKSETUP, "--tree", tree, "--check"], capture_output=True, text=True)
    setup = os.path.join(work, "components-setup.exe")
    built = subprocess.run([sys.executable, MKSETUP, "--tree", tree, "--out", setup], capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    return setup, check


def service(s, name):
    """The service's state (running, stopped) and program, or the code that says it is not there."""
    reply = readback(s, "service", name)[0]
    if "code" in reply:
        return reply["code"]
    return {1: STOPPED, 4: RUNNING}.get(reply["state"], reply["state"]), reply["binary"]


class LeftOutComponents(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qz-components-")

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_services_and_shortcuts_of_components_left_out(self):
        setup, check = build_fixture(self.work)
        # The builder names both, and the offer, before anything is built.
        self.assertEqual(check.returncode, 0, check.stderr)
        for finding in ("[Svc.arc] bin: QzArchive runs Archive\\qzarc.exe, which only the optional component "
                        "Collector installs (au=1): without it the service is not created",
                        "[Manual] trg: the shortcut points at Docs\\manual.txt, which only the optional component Docs "
                        "installs (au=1): without it no shortcut is made",
                        "[InstdRunsE]: the offer opens Docs\\manual.txt, which only the optional component Docs "
                        "installs (au=1): without it the offer is not shown"):
            self.assertIn(finding, check.stderr)
        with Machine("components-left-out", "xp32", "en") as s:
            shutil.copy(setup, os.path.join(s.qz_dir, "components-setup.exe"))
            desktop = host(s, readback(s, "folder", "25")[0]["path"] + "\\" + DESKTOP_LINK)
            programs = host(s, readback(s, "folder", "23")[0]["path"] + "\\QZ Server\\Read me.lnk")

            # Without the collector and the manual: their service and shortcut are not made.
            code, log = run_logged(self, s, "-components=Main", exe=EXE)
            self.assertEqual(code, 0, log)
            self.assertEqual(service(s, "QzAcquisition"), (RUNNING, FOLDER + "qzsvc.exe"))
            self.assertEqual(service(s, "QzArchive"), 1060)
            self.assertFalse(os.path.exists(host(s, ARCHIVE)))
            self.assertFalse(os.path.exists(desktop))
            self.assertTrue(os.path.isfile(programs))
            self.assertIn(f"service: left out QzArchive (its program {ARCHIVE} is in no chosen component and not "
                          "installed)", log)
            self.assertIn(f"shortcut: left out QZ Manual (its target {MANUAL} is in no chosen component and not "
                          "installed)", log)
            steps = steps_of(log, "install")
            self.assertEqual((steps["instInstallServices"], steps["instStartDrivers"]), ("done", "done"))

            # With them, the archive's program ending at once: the start fails, the run goes on and ends 215.
            os.makedirs(host(s, FOLDER + "Archive"), mode=0o755)
            with open(host(s, FOLDER + "Archive\\qzarc.ini"), "w", newline="\r\n") as f:
                f.write("[Service]\nStarts=0\n")
            code, log = run_logged(self, s, "-components=Main,Collector,Docs", exe=EXE)
            self.assertEqual(code, WITH_ERRORS, log)
            self.assertEqual(steps_of(log, "install")["instStartDrivers"], "failed, the run goes on")
            self.assertIn("install: installed, with errors (1 failures after which the run went on)", log)
            self.assertEqual(service(s, "QzArchive"), (STOPPED, ARCHIVE))
            self.assertEqual(service(s, "QzAcquisition")[0], RUNNING)
            self.assertTrue(os.path.isfile(desktop))
            self.assertEqual(readback(s, "link", readback(s, "folder", "25")[0]["path"] + "\\" + DESKTOP_LINK)[0]
                             ["target"].lower(), MANUAL.lower())
            self.assertEqual(named(log, "service: left out "), [])

            # Without them again: their files from before serve, and the run ends 0.
            os.remove(host(s, FOLDER + "Archive\\qzarc.ini"))
            code, log = run_logged(self, s, "-components=Main", exe=EXE)
            self.assertEqual(code, 0, log)
            self.assertEqual(service(s, "QzArchive"), (RUNNING, ARCHIVE))
            self.assertTrue(os.path.isfile(desktop))
            self.assertEqual([x for x in log if "left out " in x and not x.startswith("component ")], [])


if __name__ == "__main__":
    unittest.main()
