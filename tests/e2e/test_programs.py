"""The sample's entry in Windows' list of installed programs: a real
installation through the wizard, the entry as Wine's own list of programs
(`wine uninstaller --list`) and the registry show it, then its uninstall
command run as Windows runs it (the kept copy of the setup started with its
arguments): the removal preselected on the welcome page, full removal not
ticked, the entry and the kept copy gone, Wine's list without it. On the
Windows XP machine in English and on the Windows 7 machine (WOW64: the
32-bit view) in Russian, for the display name in both languages.
"""
import os
import shlex
import subprocess
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, KEY, VALUE
from resource_ids import IDC_FULL_REMOVAL, IDC_UNINSTALL, setup_string
from test_uninstall import TEXTS, finish
from wizard import NEXT, SETUP, Machine, Wizard, host, install, readback

# The entry's key below HKLM, as the setup's header names its parts.
ENTRY = setup_string("SETUP_PROGRAMS_KEY") + "\\" + setup_string("SETUP_PROGRAMS_PREFIX") + VALUE
NAMES = {"en": "QZ SCADA Server 2.3", "ru": "Сервер SCADA QZ 2.3"}  # the description's long names
PUBLISHER = "Tamrelco"  # the sample's branding names none: the product key's name
TEXT_VALUES = ("DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "UninstallString")


def listed(s):
    """The names in Wine's own list of installed programs."""
    out = subprocess.run(["wine", "uninstaller", "--list"], env=s.env, capture_output=True, timeout=120).stdout
    return [line.split("|||", 1)[-1] for line in out.decode("utf-8", "replace").splitlines() if "|||" in line]


def entry(s):
    """{value name: text, or the error code of a missing one}."""
    replies = readback(s, *[q for name in TEXT_VALUES for q in ("regsz", ENTRY, name)])
    return {name: r.get("text", r.get("code")) for name, r in zip(TEXT_VALUES, replies)}


class ProgramsEntry(unittest.TestCase):
    CASES = [("xp32", "en"), ("win7-64", "ru")]

    def test_listed_and_removed_through_its_command(self):
        for template, lang in self.CASES:
            with self.subTest(template=template, lang=lang), Machine(f"programs-{template}-{lang}", template,
                                                                      lang) as s:
                self.assertEqual(install(s)[2], 0)
                self.assertIn(NAMES[lang], listed(s))
                values = entry(s)
                self.assertEqual({k: values[k] for k in TEXT_VALUES[:4]},
                                 {"DisplayName": NAMES[lang], "DisplayVersion": "2.3", "Publisher": PUBLISHER,
                                  "InstallLocation": INSTALL_DIR[template]})
                # The command as Windows runs it: the kept copy, then its switch.
                command = shlex.split(values["UninstallString"].replace("\\", "/"))
                kept = command[0].replace("/", "\\")
                self.assertEqual(command[1:], ["-remove"])
                windows = readback(s, "folder", "36")[0]["path"]  # CSIDL_WINDOWS
                self.assertEqual(kept.lower(), (windows + "\\QzSetup\\QzSetup_" + VALUE + "\\setup.exe").lower())
                with open(host(s, kept), "rb") as copy, open(host(s, SETUP), "rb") as setup:
                    self.assertEqual(copy.read(), setup.read())

                w = Wizard(s, kept, *command[1:])
                welcome = w.page("welcome")
                self.assertTrue(welcome.checked(IDC_UNINSTALL))
                self.assertEqual(welcome.texts(TEXTS[lang]["welcome"]), TEXTS[lang]["welcome"])
                w.press(NEXT)
                maintenance = w.page("maintenance")
                self.assertFalse(maintenance.checked(IDC_FULL_REMOVAL))  # the data stay unless ticked
                w.press(NEXT)
                finish(self, w, lang)

                self.assertNotIn(NAMES[lang], listed(s))
                self.assertEqual(entry(s), {name: 2 for name in TEXT_VALUES})
                self.assertFalse(os.path.exists(host(s, kept)))  # Wine lets a running program's file go
                self.assertFalse(os.path.exists(os.path.dirname(host(s, kept))))
                self.assertFalse(os.path.exists(host(s, INSTALL_DIR[template] + "velmserv.ini")))
                self.assertTrue(os.path.isdir(host(s, INSTALL_DIR[template] + "Data\\Servers")))


if __name__ == "__main__":
    unittest.main()
