"""-verify on the real sample setup under Wine: nothing installed (217), an
intact installation (0) with nothing on the machine changed by the run (the
files' bytes and times, the registry value, the services), then an installed
file changed in its bytes but not its size, another deleted, a service's
start type changed and a shortcut deleted (217, each named in the log and in the one box of a run
without -silent), and a journal of a cut run, which -verify names and leaves
as it is."""
import os
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, KEY, SERVICE_QUERIES, VALUE
from resource_ids import setup_constant
from test_install import installed_files
from test_uninstall import programs_folder
from test_unattended import named, run_logged
from wizard import SAMPLE_TREE, Machine, computer, host, readback, shared_machine

DIFFERS = setup_constant("SETUP_EXIT_VERIFY_DIFFERS")
REFUSED = setup_constant("SETUP_EXIT_SWITCH_REFUSED")
FOLDER = INSTALL_DIR["xp32"]
JOURNAL = r"C:\windows\QzSetup\journal.log"
ON_DEMAND = 3


def machine_state(s):
    """What a run that changes nothing leaves as it was: every installed
    file's bytes and last-write time, the registry value, the services."""
    files = {}
    for name, path in installed_files(s, FOLDER).items():
        if name.endswith(".log"):  # what the running services write beside their programs
            continue
        with open(path, "rb") as f:
            files[name] = (f.read(), os.stat(path).st_mtime_ns)
    return {"files": files, "value": readback(s, "regsz", KEY, VALUE)[0], "services": readback(s, *SERVICE_QUERIES)}


class Verify(unittest.TestCase):
    def test_verify_an_installation(self):
        with Machine("verify", "xp32", "en") as s:
            code, log = run_logged(self, s, "-verify")
            self.assertEqual(code, DIFFERS)
            self.assertEqual(named(log, "verify: differs: "),
                             ["nothing is installed: the product's registry value is not there"])

            code, _ = run_logged(self, s)
            self.assertEqual(code, 0)
            before = machine_state(s)
            code, log = run_logged(self, s, "-verify")
            self.assertEqual(code, 0, named(log, "verify: differs: "))
            self.assertIn("verify: the installation matches this setup", log)
            self.assertEqual(machine_state(s), before)
            self.assertFalse(os.path.exists(host(s, "C:\\$QZSRVS$.TMP")))  # its one change, gone at its end
            # A switch that chooses a change does not go with it: refused before anything is looked at.
            code, log = run_logged(self, s, "-verify", "-remove")
            self.assertEqual(code, REFUSED)
            self.assertIn("-verify does not go with '-remove': it compares and changes nothing (with -silent, -log, "
                          "-en and -ni only).", "\n".join(log).replace("\\n", "\n"))
            self.assertEqual(machine_state(s), before)

            # The same size, one byte other: only the checksum tells.
            changed = host(s, FOLDER + "qzmon.exe")
            with open(changed, "r+b") as f:
                f.seek(100)
                byte = f.read(1)
                f.seek(100)
                f.write(bytes([byte[0] ^ 0xFF]))
            os.remove(host(s, FOLDER + "readme.txt"))
            link = programs_folder(s) + "QZ Server\\Data acquisition.lnk"
            os.remove(host(s, link))
            self.assertTrue(s.cmd("service", "QzAcquisition", "starttype", str(ON_DEMAND))["ok"])
            before = machine_state(s)
            code, log = run_logged(self, s, "-verify")
            self.assertEqual(code, DIFFERS)
            differences = sorted(named(log, "verify: differs: "))
            self.assertEqual(len(differences), 4, differences)
            self.assertTrue(differences[0].startswith(FOLDER + "qzmon.exe: changed: its checksum is "), differences)
            self.assertEqual(differences[1:], [FOLDER + "readme.txt: missing",
                                               "service QzAcquisition: start type 3, this setup sets 2",
                                               f"shortcut {link}: missing"])
            self.assertIn("verify: 4 differences", log)
            self.assertEqual(machine_state(s), before)

            # Without -silent: one box lists them.
            boxes, code = s.run_to_end(r"-verify", exe=r"C:\qz\sample-setup.exe")
            self.assertEqual(code, DIFFERS)
            self.assertEqual(len(boxes), 1, boxes)
            text = boxes[0].text
            for name in ("qzmon.exe: changed", "readme.txt: missing", "service QzAcquisition: start type 3",
                         "Data acquisition.lnk: missing"):
                self.assertIn(name, text)

            # A journal that a cut run left is named, and stays for the next run that changes something.
            journal = host(s, JOURNAL)
            with open(journal, "wb") as f:
                f.write(b"begin\tinstall\r\n")
            code, log = run_logged(self, s, "-verify")
            self.assertEqual(code, DIFFERS)
            self.assertTrue(named(log, "verify: differs: ")[0].startswith(f"the journal {JOURNAL} of a setup run"),
                            log)
            with open(journal, "rb") as f:
                self.assertEqual(f.read(), b"begin\tinstall\r\n")
            self.assertEqual(machine_state(s), before)

    def test_an_intact_installation_on_a_64_bit_machine_in_russian(self):
        """The 32-bit view of the registry, the services of a 64-bit
        machine's configuration, the Russian shortcuts."""
        with Machine("verify-win7-ru", "win7-64", "ru") as s:
            self.assertEqual(run_logged(self, s)[0], 0)
            code, log = run_logged(self, s, "-verify")
            self.assertEqual(code, 0, named(log, "verify: differs: "))

    def test_verify_in_network_mode(self):
        """The same reading through the machine's administrative share, its
        registry and its service manager, with no shortcuts (a network
        installation makes none)."""
        with Machine("verify-net", "xp32", "en") as s:
            name = computer(s)
            shared_machine(s, name)
            code, _ = run_logged(self, s, "-ni" + name)
            self.assertEqual(code, 0)
            code, log = run_logged(self, s, "-verify", "-ni" + name)
            self.assertEqual(code, 0, named(log, "verify: differs: "))
            with open(host(s, FOLDER + "qz.cfg"), "ab") as f:
                f.write(b"; changed\r\n")
            self.assertTrue(s.cmd("service", "QzAcquisition", "starttype", str(ON_DEMAND))["ok"])
            code, log = run_logged(self, s, "-verify", "-ni" + name)
            self.assertEqual(code, DIFFERS)
            share = f"\\\\{name}\\C$\\QZ\\Server\\qz.cfg"
            self.assertEqual(sorted(named(log, "verify: differs: ")),
                             [f"{share}: {os.path.getsize(host(s, FOLDER + 'qz.cfg'))} bytes, the package's file "
                              f"{os.path.getsize(os.path.join(SAMPLE_TREE, 'Main', 'qz.cfg'))} bytes",
                              "service QzAcquisition: start type 3, this setup sets 2"])


if __name__ == "__main__":
    unittest.main()
