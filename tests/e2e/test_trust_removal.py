"""Shortcuts that are not the installation's, under Wine on the real setup.

A record that names a Start Menu item on the All Users desktop where an
administrator's own shortcut stands: the removal leaves that shortcut as it
was, says so, and removes the installation. A description whose shortcut
would land in system32: the archive check refuses it before anything is
written.
"""
import os
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import FOLDER, KEY, NOT_INSTALLED, VALUE, rewrite_record
from test_planted import NOT_COMPARED, digest, snapshot
from test_uninstall import (CLEANUP_CAPTION, LISTED, RUNNING, TEXTS, finish, programs_folder,
                            services, start_removal, tree)
from wizard import Machine, host, install, readback

COMMON_DESKTOP = "25"  # CSIDL_COMMON_DESKTOPDIRECTORY


class ForeignShortcut(unittest.TestCase):
    """The record names Victim on the All Users desktop (spf=25); the Victim.lnk
    there is an administrator's, pointing outside the installation."""

    def test_removal_leaves_someone_elses_shortcut(self):
        with Machine("trust-shortcut") as s:
            self.assertEqual(install(s)[2], 0)
            self.assertEqual(services(s), [RUNNING, RUNNING])
            victim = readback(s, "folder", COMMON_DESKTOP)[0]["path"] + "\\Victim.lnk"
            elsewhere = "C:\\Victims\\tool.exe"
            os.makedirs(os.path.dirname(host(s, elsewhere)))
            open(host(s, elsewhere), "w").close()
            self.assertTrue(s.cmd("shelllink", victim, elsewhere)["ok"])
            target = readback(s, "link", victim)[0]["target"]
            self.assertEqual(target.lower(), elsewhere.lower())
            kept = digest(host(s, victim))
            # Listed first, so that the product's folder stays the one to remove.
            rewrite_record(s, b"[Start Menu]\r\n", b"[Start Menu]\r\n0=Victim\r\n",
                           b"\r\n[Victim]\r\nspf=25\r\nelnk0=Victim\r\n")
            product = programs_folder(s) + "QZ Server"

            w = start_removal(self, s, "en", full=False)
            box = w.box(timeout=90)
            self.assertEqual((box.caption, box.text),
                             (CLEANUP_CAPTION, f"The Start Menu item {victim} stays: it points to {target}, outside "
                                               f"the installation directory {FOLDER}."))
            w.answer(box, "OK")
            finish(self, w, "en")

            self.assertEqual(digest(host(s, victim)), kept)
            self.assertEqual(readback(s, "link", victim)[0]["target"], target)
            self.assertFalse(os.path.exists(host(s, product)))
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
            left = tree(s, FOLDER)
            for name in LISTED + ["velmserv.ini"]:
                self.assertNotIn(name, left)
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)


class HostileDescription(unittest.TestCase):
    """A description whose acquisition shortcut names CSIDL_SYSTEM (37)."""

    def test_shortcut_into_system32_fails_the_archive_check(self):
        with Machine("trust-spf") as s:
            exe = s.place_fixture("hostile-spf.exe")
            drive_c = os.path.join(s.prefix, "drive_c")
            system32 = host(s, "C:\\windows\\system32")
            before = (snapshot(drive_c, NOT_COMPARED), sorted(os.listdir(system32)))
            pages, boxes, code = install(s, exe=exe)
            self.assertEqual([(b.caption, b.text) for b, _ in boxes],
                             [("Installation error (QZ SCADA Server 2.3).",
                               "ERROR: Start Menu item QZ Server\\Data acquisition names the special folder 37, which "
                               "is no Start Menu, Programs, Desktop or Startup folder!\n"),
                              ("", "Installation will be aborted")])
            self.assertEqual(code, 210)
            self.assertEqual((snapshot(drive_c, NOT_COMPARED), sorted(os.listdir(system32))), before)
            self.assertFalse(os.path.exists(host(s, FOLDER)))
            self.assertFalse(os.path.exists(host(s, "C:\\$QZSRVS$.TMP")))
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)
            self.assertNotIn("QZ Server", os.listdir(host(s, programs_folder(s))))


if __name__ == "__main__":
    unittest.main()
