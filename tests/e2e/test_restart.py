"""A file that a running program holds while an unattended upgrade runs with
-inuse=restart: the run ends with 3010, the old file stays in place with the
new copy waiting beside it, and the system's list of renames at the next
restart holds their pair. Once the program has ended and Wine restarts
(wineboot -r), the file has the new bytes and nothing of ours is left. A run
cut right after it has registered such a replacement is rolled back at the
next start: the copy is gone and so is its pair, so that the restart changes
nothing.

The sample's 2.3 is installed unattended once; sample-2.4-full.exe (every
file changed) is the upgrade. A window driver of the machine holds the file
open, sharing nothing.
"""
import ntpath
import os
import subprocess
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import FOLDER
from resource_ids import setup_constant
from test_interrupted import FULL, KILLED, digest
from test_unattended import run_logged
from wizard import SETUP, Machine, host

RESTART_NEEDED = setup_constant("SETUP_EXIT_RESTART_NEEDED")
UNANSWERED = setup_constant("SETUP_EXIT_UNANSWERED")
HELD = FOLDER + "readme.txt"
SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"
PENDING = "PendingFileRenameOperations"


def pending_renames(s):
    """The pairs of the list of renames that the next restart carries out,
    as reg.exe of the machine shows them."""
    got = subprocess.run(["wine", "reg", "query", SESSION_MANAGER, "/v", PENDING], env=s.env, cwd=s.qz_dir,
                         capture_output=True)
    line = next((x for x in got.stdout.decode("latin-1").splitlines() if PENDING in x), None)
    if line is None:
        return []
    names = line.split("REG_MULTI_SZ", 1)[1].strip().split("\\0")
    return [(names[i], names[i + 1]) for i in range(0, len(names) - 1, 2) if names[i]]


def ours_beside(s, path):
    """The names of ours ("~qz...") in the directory of path."""
    folder = os.path.dirname(host(s, path))
    return sorted(n for n in os.listdir(folder) if n.lower().startswith("~qz"))


class Restart(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        machine = Machine("restart-xp32-en")
        cls.s = s = machine.__enter__()
        cls.addClassCleanup(machine.__exit__, None, None, None)
        cls.exe = s.place_fixture(FULL)
        s.start("-silent", exe=SETUP)
        assert s.wait_exit(timeout=180) == 0
        assert os.path.isfile(host(s, HELD)), HELD
        cls.old = digest(host(s, HELD))
        s.save_machine("2.3")

    def held_upgrade(self, env=None):
        """The upgrade with -inuse=restart while the file is held; (code, log)."""
        s = self.s
        if not s.driver:
            s.start_wine()
        self.assertTrue(s.cmd("holdfile", HELD)["ok"])
        try:
            if env:
                s.start("-silent", "-inuse=restart", exe=self.exe, env=env)
                code = s.wait_exit(timeout=180)
                for name in env:  # the driver's later programs run without it
                    self.assertTrue(s.cmd("setenv", name, "")["ok"])
                return code, None
            return run_logged(self, s, "-inuse=restart", exe=self.exe)
        finally:
            self.assertTrue(s.cmd("release")["ok"])

    def test_held_file_takes_its_place_at_the_restart(self):
        s = self.s
        s.restore_machine("2.3")
        code, log = self.held_upgrade()
        self.assertEqual(code, RESTART_NEEDED, log)
        self.assertEqual(digest(host(s, HELD)), self.old)
        staged = ours_beside(s, HELD)
        self.assertEqual(len(staged), 1, staged)
        staged = ntpath.join(ntpath.dirname(HELD), staged[0])
        new = digest(host(s, staged))
        self.assertNotEqual(new, self.old)
        self.assertIn(("\\??\\" + staged, "!\\??\\" + HELD), pending_renames(s))
        self.assertIn(f"restart needed: {HELD} is replaced by {staged} at the next restart", log)
        self.assertIn(f"file: waits for the next restart {HELD}", log)
        self.assertIn("install: installed, restart needed: 1 files are replaced or deleted at the next restart", log)
        s.screenshot("after the upgrade, before the restart")
        subprocess.run(["wineboot", "-r"], env=s.env, cwd=s.qz_dir, check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(digest(host(s, HELD)), new)
        self.assertEqual(ours_beside(s, HELD), [])
        self.assertNotIn(("\\??\\" + staged, "!\\??\\" + HELD), pending_renames(s))

    def test_cut_after_the_registration_is_rolled_back(self):
        """Cut right after the first replacement for the restart was asked
        for: the next start's roll back takes the pair out and the copy away;
        that start's upgrade is then stopped by its own question (214)."""
        s = self.s
        s.restore_machine("2.3")
        code, _ = self.held_upgrade(env={"QZ_FAULT_POINT": "restart:1"})
        self.assertEqual(code, KILLED)
        staged = [n for n in ours_beside(s, HELD) if n.endswith(".new")]  # beside the old files kept so far
        self.assertEqual(len(staged), 1, staged)
        pair = ("\\??\\" + ntpath.join(ntpath.dirname(HELD), staged[0]), "!\\??\\" + HELD)
        self.assertIn(pair, pending_renames(s))
        code, log = run_logged(self, s, "-upgrade=stop", exe=self.exe)
        self.assertEqual(code, UNANSWERED, log)
        self.assertIn(f"roll back: {pair[0][4:]} no longer replaces {HELD} at the next restart", log)
        self.assertNotIn(pair, pending_renames(s))
        self.assertEqual(ours_beside(s, HELD), [])
        self.assertEqual(digest(host(s, HELD)), self.old)
        subprocess.run(["wineboot", "-r"], env=s.env, cwd=s.qz_dir, check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(digest(host(s, HELD)), self.old)


if __name__ == "__main__":
    unittest.main()
