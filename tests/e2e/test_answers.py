"""Answer files on the real sample setup under Wine: a wizard run with
-save-answers= into a directory of its own, with the documentation left out
and the question to create the directory answered, writes the switches of its
choices; on a fresh machine a bad line of such a file ends -silent -answers=
with 120 and changes nothing, and the file itself gives the same installation
as the wizard did: files, registry value, services, Start Menu items."""
import os
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import KEY, VALUE
from resource_ids import IDC_COMP_1, setup_constant
from test_install import SETUP_LOGS, TEXTS
from test_planted import digest
from test_uninstall import RUNNING, programs_folder, services, tree
from test_unattended import drive_c, installed_files, run_logged
from wizard import Machine, host, install, read_ini, readback

REFUSED = setup_constant("SETUP_EXIT_SWITCH_REFUSED")
FOLDER = "C:\\Plant\\QZ\\"
SAVED, BAD = r"C:\qz\answers.txt", r"C:\qz\bad-answers.txt"


def installation(s):
    """What the installation holds: each file with its content (the record's
    without its installation time), the registry value, the services'
    states, the Start Menu items with their targets."""
    record = read_ini(host(s, FOLDER + "velmserv.ini"))
    record["info"].pop("insttime")
    menu = programs_folder(s)
    links = {name: readback(s, "link", menu + name)[0]["target"]
             for name, kind in tree(s, menu).items() if kind == "file" and name.startswith("QZ Server\\")}
    return {"files": {name: digest(path) for name, path in installed_files(s, FOLDER).items()
                      if not name.endswith(".log") and name != "velmserv.ini"}, "record": record,
            "value": readback(s, "regsz", KEY, VALUE)[0], "services": services(s), "links": links}


class AnswerFiles(unittest.TestCase):
    maxDiff = None

    def test_saved_from_the_wizard_and_replayed_on_a_fresh_machine(self):
        create = TEXTS["en"]["create"].format(dir=FOLDER)
        with Machine("answers-wizard", "xp32", "en") as s:
            pages, boxes, code = install(s, args=("-save-answers=" + SAVED,), directory=FOLDER.rstrip("\\"),
                                         components={IDC_COMP_1: False})
            self.assertEqual(code, 0)
            self.assertIn(create, [box.text for box, _ in boxes])
            with open(host(s, SAVED), "rb") as f:
                saved = f.read()
            lines = saved.decode("cp1251").split("\r\n")
            self.assertEqual(lines[-1], "", saved)
            self.assertTrue(lines[0].startswith("; Setup answers of ") and lines[0].endswith("ended with code 0."),
                            lines[0])
            self.assertEqual([x for x in lines[:-1] if not x.startswith(";")],
                             ["-dir=C:\\Plant\\QZ", "-components=Main,Bases", "-services=yes", "-createdir=yes"])
            by_wizard = installation(s)
            self.assertEqual(by_wizard["services"], [RUNNING, RUNNING])
            self.assertEqual([n for n in by_wizard["files"] if n.startswith("Docs")], [])
            self.assertEqual(by_wizard["value"]["text"], FOLDER)
            self.assertTrue(by_wizard["links"])
        with Machine("answers-replay", "xp32", "en") as s:
            with open(host(s, SAVED), "wb") as f:
                f.write(saved)
            with open(host(s, BAD), "wb") as f:
                f.write(saved.replace(b"-createdir=yes", b"-createdir=perhaps"))
            before = drive_c(s)
            code, log = run_logged(self, s, "-answers=" + BAD)
            self.assertEqual(code, REFUSED)
            self.assertIn(f"The answer file {BAD}, line {lines.index('-createdir=yes') + 1}: Wrong value in "
                          "'-createdir=perhaps': -createdir=yes|no|stop.", "\n".join(log))
            after = drive_c(s)
            # The run's log goes into the setup's own directory, which it makes for it.
            after.pop(os.path.relpath(host(s, SETUP_LOGS.rsplit("\\", 1)[0]), host(s, "C:\\")), None)
            self.assertEqual(after, before)
            code, log = run_logged(self, s, "-answers=" + SAVED)
            self.assertEqual(code, 0)
            self.assertEqual(installation(s), by_wizard)


if __name__ == "__main__":
    unittest.main()
