"""The sample's entry in Windows' list of installed programs: a real
installation through the wizard, the entry as Wine's own list of programs
(`wine uninstaller --list`) and the registry show it, then its uninstall
command run as Windows runs it (the kept copy of the setup started with its
arguments): the removal preselected on the welcome page, full removal not
ticked, the entry and the kept copy gone, Wine's list without it. On the
Windows XP machine in English and on the Windows 7 machine (WOW64: the
32-bit view) in Russian, for the display name in both languages.

Its quiet command, after an unattended installation, run as a deployment
tool runs it: the command line split as Windows splits it, started, waited
for; no window, exit code 0, and the product gone with the entry.
"""
import os
import re
import shlex
import subprocess
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, KEY, NOT_INSTALLED, VALUE
from resource_ids import IDC_FULL_REMOVAL, IDC_UNINSTALL, setup_string
from test_uninstall import RUNNING, TEXTS, check_data_kept, finish, programs_folder, services
from wizard import NEXT, SETUP, Machine, Wizard, host, install, readback

# The entry's key below HKLM, as the setup's header names its parts.
KEPT_DIR = setup_string("SETUP_PROGRAMS_PREFIX") + VALUE  # the entry's key and the kept copy's directory
ENTRY = setup_string("SETUP_PROGRAMS_KEY") + "\\" + KEPT_DIR
NAMES = {"en": "QZ SCADA Server 2.3", "ru": "Сервер SCADA QZ 2.3"}  # the description's long names
PUBLISHER = "Tamrelco"  # the sample's branding names none: the product key's name
TEXT_VALUES = ("DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "UninstallString",
               "QuietUninstallString")


def listed(s, lang):
    """The names in Wine's own list of installed programs (written in the
    console's OEM code page)."""
    out = subprocess.run(["wine", "uninstaller", "--list"], env=s.env, capture_output=True,
                         timeout=120).stdout
    text = out.decode("cp866" if lang == "ru" else "cp437")
    return [line.split("|||", 1)[-1] for line in text.splitlines() if "|||" in line]


def pending_deletions(s):
    """The paths that the machine deletes at its next start
    (PendingFileRenameOperations: pairs of a path and an empty target)."""
    s.stop_wine()  # the registry written back to the prefix's files
    with open(os.path.join(s.prefix, "system.reg"), encoding="latin-1") as f:
        hive = f.read()
    found = re.search(r'^"PendingFileRenameOperations"=str\(7\):"(.*)"$', hive, re.M)
    names = found.group(1).replace("\\\\", "\\").split("\\0") if found else []
    return [n[len("\\??\\"):] for n in names[0::2] if n]


def windows_argv(command):
    """A command line split as Windows splits it (CommandLineToArgvW, the C
    run time): the program up to its closing quote or the first blank; then
    blanks separate outside quotes, 2n backslashes and a quote are n
    backslashes and a quote that opens or closes, 2n+1 backslashes and a
    quote are n backslashes and the quote itself, "" inside quotes is a
    quote, other backslashes stay as they are."""
    if command.startswith('"'):
        end = command.find('"', 1)
        end = len(command) if end < 0 else end
        args, at = [command[1:end]], end + 1
    else:
        end = next((i for i, c in enumerate(command) if c in " \t"), len(command))
        args, at = [command[:end]], end
    word, quoted, started = "", False, False
    while at < len(command):
        c = command[at]
        if c in " \t" and not quoted:
            if started:
                args.append(word)
            word, started = "", False
            at += 1
            continue
        started = True
        if c == "\\":
            n = len(command[at:]) - len(command[at:].lstrip("\\"))
            at += n
            if at < len(command) and command[at] == '"':
                word += "\\" * (n // 2)
                if n % 2:
                    word += '"'
                    at += 1
            else:
                word += "\\" * n
            continue
        if c == '"':
            if quoted and command[at + 1:at + 2] == '"':
                word += '"'
                at += 2
                continue
            quoted = not quoted
            at += 1
            continue
        word += c
        at += 1
    if started:
        args.append(word)
    return args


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
                self.assertIn(NAMES[lang], listed(s, lang))
                values = entry(s)
                self.assertEqual({k: values[k] for k in TEXT_VALUES[:4]},
                                 {"DisplayName": NAMES[lang], "DisplayVersion": "2.3", "Publisher": PUBLISHER,
                                  "InstallLocation": INSTALL_DIR[template]})
                # The command as Windows runs it: the kept copy, then its switch.
                command = shlex.split(values["UninstallString"].replace("\\", "/"))
                kept = command[0].replace("/", "\\")
                self.assertEqual(command[1:], ["-remove"])
                windows = readback(s, "folder", "36")[0]["path"]  # CSIDL_WINDOWS
                self.assertEqual(kept.lower(), "\\".join((windows, setup_string("SETUP_JOURNAL_DIR"), KEPT_DIR,
                                                          setup_string("SETUP_KEPT_SETUP"))).lower())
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

                self.assertNotIn(NAMES[lang], listed(s, lang))
                self.assertEqual(entry(s), {name: 2 for name in TEXT_VALUES})
                self.assertFalse(os.path.exists(host(s, INSTALL_DIR[template] + "velmserv.ini")))
                self.assertTrue(os.path.isdir(host(s, INSTALL_DIR[template] + "Data\\Servers")))
                # The copy ran the removal: it went aside and, as Windows
                # keeps a running program's file, waits for the next start
                # with its directory; a restart takes both.
                folder = os.path.dirname(host(s, kept))
                self.assertFalse(os.path.exists(host(s, kept)))
                left = [kept.rsplit("\\", 1)[0] + "\\" + name for name in os.listdir(folder)]
                self.assertEqual(len(left), 1)
                self.assertEqual([p.lower() for p in pending_deletions(s)],
                                 [p.lower() for p in left + [kept.rsplit("\\", 1)[0]]])
                subprocess.run(["wine", "wineboot", "-r"], env=s.env, stderr=subprocess.DEVNULL, timeout=120, check=True)
                s.stop_wine()
                self.assertFalse(os.path.exists(folder))


class QuietRemoval(unittest.TestCase):
    """QuietUninstallString as a deployment tool (a software-distribution
    agent, a configuration-management task) runs it."""

    def test_quiet_command_removes_the_product(self):
        from test_unattended import run_side_by_side, run_unattended  # it imports this module's helpers
        with Machine("programs-quiet") as s:
            self.assertEqual(run_unattended(self, s), 0)
            values = entry(s)
            menu = programs_folder(s) + "QZ Server"
            self.assertTrue(os.path.isdir(host(s, menu)))
            self.assertEqual(services(s), [RUNNING, RUNNING])
            argv = windows_argv(values["QuietUninstallString"])
            self.assertEqual(argv[0].lower(), windows_argv(values["UninstallString"])[0].lower())
            self.assertEqual(argv[1:], ["-silent", "-remove"])
            code = run_side_by_side(self, [(s, tuple(argv[1:]), argv[0])], silent=())[0]
            self.assertEqual(code, 0)
            check_data_kept(self, s, INSTALL_DIR["xp32"])
            self.assertEqual(services(s), [NOT_INSTALLED, NOT_INSTALLED])
            self.assertFalse(os.path.exists(host(s, menu)))
            self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)  # the product's value
            self.assertEqual(entry(s), {name: 2 for name in TEXT_VALUES})
            self.assertEqual(readback(s, "keyacl", ENTRY)[0].get("code"), 2)  # the entry's key itself
            self.assertNotIn(NAMES["en"], listed(s, "en"))
            # The kept copy ran the removal: its file waits for the next start.
            self.assertFalse(os.path.exists(host(s, argv[0])))


if __name__ == "__main__":
    unittest.main()
