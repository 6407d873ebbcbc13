"""What is not the installation's, under Wine on the real setup.

A record that names a Start Menu item on the All Users desktop where an
administrator's own shortcut stands: the removal leaves that shortcut as it
was, says so, and removes the installation. A user's shortcut in the
product's Start Menu folder: the product's shortcuts go, the folder stays
with it, named, and the removal completes. A description whose shortcut
would land in system32: the archive check refuses it before anything is
written. Full removals delete a directory whole only where the product made
it: an operator's own directory chosen as the destination keeps what the
product did not put there (named in the log), and a record from before the
list of directories made is judged by what it names.
"""
import os
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import FOLDER, KEY, MADE, NOT_INSTALLED, VALUE, rewrite_record
from test_planted import NOT_COMPARED, digest, snapshot
from test_unattended import run_logged, run_unattended
from test_uninstall import (CLEANUP_CAPTION, LISTED, RUNNING, finish, programs_folder, services, start_removal,
                            tree)
from wizard import Machine, host, install, read_ini, readback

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


class ForeignItemInTheFolder(unittest.TestCase):
    """A user's own Mine.lnk in the product's Start Menu folder."""

    def test_the_folder_stays_with_it_and_the_removal_completes(self):
        with Machine("trust-folder") as s:
            self.assertEqual(install(s)[2], 0)
            product = programs_folder(s) + "QZ Server\\"
            mine = host(s, product + "Mine.lnk")
            with open(mine, "w") as f:
                f.write("the user's")
            w = start_removal(self, s, "en", full=False)
            box = w.box(timeout=90)
            self.assertEqual((box.caption, box.text),
                             (CLEANUP_CAPTION, "The Start Menu folder QZ Server stays: it holds Mine.lnk, which is not "
                                               "the installation's."))
            w.answer(box, "OK")
            finish(self, w, "en")
            self.assertEqual(os.listdir(host(s, product)), ["Mine.lnk"])
            with open(mine) as f:
                self.assertEqual(f.read(), "the user's")
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
            left = tree(s, FOLDER)
            for name in LISTED + ["velmserv.ini"]:
                self.assertNotIn(name, left)
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)


def made_list(s, folder):
    """The record's list of the directories that the installations made."""
    made = read_ini(host(s, folder + MADE))["created"]
    return made["known"], {value for key, value in made.items() if key.isdigit()}


def kept_in_log(log):
    return sorted(x[len("removal: kept "):] for x in log if x.startswith("removal: kept ") and
                  not x.startswith("removal: kept the directory "))


class NotMadeByTheProduct(unittest.TestCase):
    """Unattended full removals: of an installation into an operator's own
    C:\\Plant, of one whose directory the product made (after an upgrade),
    and of one whose record predates the list of directories made."""

    def test_full_removal_deletes_a_tree_only_where_the_product_made_it(self):
        with Machine("trust-made") as s:
            plant = "C:\\Plant\\"
            notes = host(s, plant + "notes.txt")
            os.makedirs(os.path.dirname(notes))
            with open(notes, "w") as f:
                f.write("the operator's")
            self.assertEqual(run_unattended(self, s, "-dir=" + plant[:-1]), 0)
            self.assertEqual(services(s), [RUNNING, RUNNING])
            known, made = made_list(s, plant)
            self.assertEqual(known, "1")
            self.assertNotIn(".", made)  # it was there
            self.assertLessEqual({"Data", "Data\\Main", "Archive", "Docs"}, made)
            code, log = run_logged(self, s, "-remove=full")
            self.assertEqual(code, 0)
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)
            with open(notes) as f:
                self.assertEqual(f.read(), "the operator's")
            left = tree(s, plant)
            for name in LISTED + ["velmserv.ini", MADE, "Data", "Archive", "Docs"]:
                self.assertNotIn(name, left)
            # What stays (the note, and what the running services wrote beside it) is named.
            self.assertIn("notes.txt", left)
            self.assertEqual(kept_in_log(log), sorted(plant + name for name in left))
            self.assertIn(f"removal: kept the directory {plant[:-1]} (not made by the setup)", log)
            self.assertTrue(any(x.startswith(f"box: Installation file removal | The full removal kept the directory "
                                             f"{plant[:-1]}: the setup did not make it") for x in log), log)

            # Made by the product, and upgraded: the whole tree goes, what else
            # was put into it too, as ever.
            self.assertEqual(run_unattended(self, s), 0)
            self.assertEqual(run_unattended(self, s, exe=s.place_fixture("sample-2.4.exe")), 0)
            self.assertEqual(made_list(s, FOLDER)[0], "1")
            self.assertIn(".", made_list(s, FOLDER)[1])  # carried over
            with open(host(s, FOLDER + "Data\\Servers\\mine.txt"), "w") as f:
                f.write("user data")
            code, log = run_logged(self, s, "-remove=full")
            self.assertEqual(code, 0)
            self.assertFalse(os.path.exists(host(s, FOLDER)))
            self.assertEqual(kept_in_log(log), [])

            # A record from before the list: the listed files and the data go,
            # the directory stays with what the record does not name, named.
            self.assertEqual(run_unattended(self, s), 0)
            os.remove(host(s, FOLDER + MADE))
            code, log = run_logged(self, s, "-remove=full")
            self.assertEqual(code, 0)
            left = tree(s, FOLDER)
            for name in LISTED + ["velmserv.ini", "Data"]:
                self.assertNotIn(name, left)
            self.assertTrue(left)
            self.assertEqual(kept_in_log(log), sorted(FOLDER + name for name in left if "\\" not in name))
            self.assertIn(f"removal: kept the directory {FOLDER[:-1]} (what it holds is not in the record)", log)
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])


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
