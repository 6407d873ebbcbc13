"""Going back to an older version unattended, through the real sample setup
under Wine. The sample's 2.3 is installed and noted; sample-2.4-full.exe
(every file changed) upgrades it, and that installation is noted too. The
2.3 setup run with -silent over the 2.4 installation is refused before it
changes anything: 216, both versions in its log, every file's bytes, the
registry value, the entry in the list of programs and the services as they
were. With -downgrade=yes it goes back whole: 0, and every installed file is
the 2.3 one again, the installed files that are newer than the package's
among them (their questions answered Yes), no 2.4 file left beside them.
"""
import os
import time
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import FOLDER
from resource_ids import setup_constant
from test_interrupted import FULL, RECORDS, Snapshot
from test_programs import entry
from test_unattended import run_logged, run_unattended
from wizard import Machine, host, readback

REFUSED = setup_constant("SETUP_EXIT_DOWNGRADE_REFUSED")
NEWER_ANSWERED = "answer: yes (policy)"


def without_records(files):
    """The files' digests but the record's, which holds the installation's time."""
    return {name: digest for name, digest in files.items() if name not in RECORDS}


class Downgrade(unittest.TestCase):
    maxDiff = None

    def test_refused_then_allowed(self):
        with Machine("downgrade") as s:
            programs = readback(s, "folder", "23")[0]["path"] + "\\QZ Server"
            self.assertEqual(run_unattended(self, s), 0)
            old = Snapshot(s, programs)
            later = s.place_fixture(FULL)
            # -newer=yes: the fixture dates two files before the installed ones.
            self.assertEqual(run_unattended(self, s, "-newer=yes", exe=later), 0)
            new = Snapshot(s, programs)
            changed = {name for name, digest in without_records(new.files).items() if old.files.get(name) != digest}
            self.assertIn("qzsvc.exe", changed)
            self.assertIn("plant.cfg", changed)
            self.assertEqual(entry(s)["DisplayVersion"], "2.4")
            # A later version's files are newer than an older package's.
            now = time.time()
            for name in changed:
                os.utime(host(s, FOLDER + name), (now, now))

            code, log = run_logged(self, s)
            self.assertEqual(code, REFUSED, log)
            text = "\n".join(log)
            self.assertIn(f" | The installed version 2.4 in {FOLDER} is newer than this package's 2.3. An unattended "
                          "run goes back to an older version only with -downgrade=yes. | answer: OK (policy)", text)
            self.assertIn("install: instCheckPrevInstVersion: failed, the run stops", text)
            self.assertNotIn("install: instBeginJournal:", text)
            now_ = Snapshot(s, programs)
            self.assertEqual((now_.files, now_.record, now_.lasting()), (new.files, new.record, new.lasting()))
            self.assertEqual((now_.journal, now_.unpacked), ([], False))
            self.assertEqual(entry(s)["DisplayVersion"], "2.4")

            code, log = run_logged(self, s, "-downgrade=yes")
            self.assertEqual(code, 0, log)
            back = Snapshot(s, programs)
            self.assertEqual(without_records(back.files), without_records(old.files))
            self.assertEqual(back.record, old.record)
            self.assertEqual(back.lasting(), old.lasting())
            self.assertEqual((back.journal, back.unpacked), ([], False))
            self.assertEqual(entry(s)["DisplayVersion"], "2.3")
            self.assertIn(f"install: downgrade from 2.4 in {FOLDER} to 2.3 (-downgrade=yes); an installed file newer "
                          "than the package's: yes", log)
            newer = [line for line in log if line.startswith("question: File ") and "is newer" in line]
            self.assertTrue(newer, log)
            self.assertTrue(all(line.endswith(NEWER_ANSWERED) for line in newer), newer)


if __name__ == "__main__":
    unittest.main()
