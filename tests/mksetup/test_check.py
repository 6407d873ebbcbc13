"""mksetup --check against the mistakes a product maker makes: each one in a
copy of the sample's description (or tree) gives its message, naming the
file, line, section and key, and a non-zero exit; the sample passes.

The tree is the sample's own (sample/tree), with stand-in files for the
programs that the build makes."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MKSETUP = os.path.join(TOP, "tools", "mksetup", "mksetup.py")
SAMPLE = os.path.join(TOP, "sample", "tree")
PROGRAMS = {"Main": ["qzsvc.exe", "qzarc.exe", "qzsupgr.dll", "brimlet.dll", "qzmon.exe"]}
WHERE = "Main/velmserv.ini"
DOCS = os.path.join(TOP, "docs", "description.md")
sys.path.insert(0, os.path.join(TOP, "tools", "mksetup"))
from keys import SECTION_KEYS  # noqa: E402


def sample_text():
    with open(os.path.join(SAMPLE, "Main", "velmserv.ini"), "rb") as f:
        return f.read().decode("cp1251")


def replace(old, new, count=1):
    def edit(text):
        assert old in text, old
        return text.replace(old, new, count)
    return edit


def both(*edits):
    def edit(text):
        for one in edits:
            text = one(text)
        return text
    return edit


def line_of(text, needle):
    return text[:text.index(needle)].count("\n") + 1


# (what, edit of the description, message part, line of the text the edit puts there or None)
ERRORS = [
    ("a [Files] name not in the package", replace("qzmon.exe=qzmon.exe\r\n", "qzmon.exe=qzmon.exe\r\nwlogd.dll=wlogd.dll\r\n"),
     "[Files]: wlogd.dll is not in the package (no section holds it): the setup stops with 'ERROR: File wlogd.dll "
     "not present in the archive!'", "wlogd.dll=wlogd.dll"),
    ("a [VolatileFiles] name not in the package", replace("2=alarms.db", "2=alarms.db\r\n3=events.db"),
     "[VolatileFiles]: events.db is not in the package", "3=events.db"),
    ("a component without its section", replace("Docs=Documentation", "Docs=Documentation\r\nHelp=Help"),
     "[ISections]: the package has no section Help (sections: Bases, Docs, Main): the setup stops with 'ERROR: "
     "Section Help not present!'", "Help=Help"),
    ("no [ISections]", replace("[ISections]", "[Components]"),
     "[ISections]: missing or empty: the setup stops with 'ISections not defined!'", None),
    ("a version of three numbers", replace("Version=2.3", "Version=1.4.2"),
     "[Info] Version: '1.4.2' is not two numbers separated by a point: the setup reads it as 1.4", "Version=1.4.2"),
    ("a version with a letter", replace("Version=2.3", "Version=v1.4"),
     "[Info] Version: 'v1.4' is not two numbers separated by a point: the setup takes the package for one without a "
     "description (version 0.0", "Version=v1.4"),
    ("a version below the first installed", replace("Version=2.3", "Version=1.2"),
     "[Info] Version: 1.2 is below 1.3, the first version the setup installs ('velmserv.ini file - wrong version!')",
     "Version=1.2"),
    ("no version", replace("Version=2.3\r\n", ""), "[Info] Version: missing", None),
    ("a version beyond 16 bits", replace("Version=2.3", "Version=2.65536"),
     "[Info] Version: 2.65536: each number holds at most 65535 (16 bits in the setup's version value and in its "
     "version resource)", "Version=2.65536"),
    ("a service program that no component installs", replace("bin=qzsvc.exe", "bin=qzsrv.exe"),
     "[Svc.acq] bin: QzAcquisition runs qzsrv.exe, which no component installs there", "bin=qzsrv.exe"),
    ("a service program in another directory", replace("ap=Archive", "ap=Programs"),
     "[Svc.arc] bin: QzArchive runs Programs\\qzarc.exe, which no component installs there", None),
    ("a service program leading out", replace("ap=Archive", "ap=..\\..\\windows"),
     "[Svc.arc] ap: '..\\\\..\\\\windows' does not stay below the installation directory", "ap=..\\..\\windows"),
    ("a program name with quotes", replace("bin=qzarc.exe", 'bin=qzarc.exe" /x "y'),
     "[Svc.arc] bin: 'qzarc.exe\" /x \"y' is no bare file name: the archive check refuses it", 'bin=qzarc.exe" /x "y'),
    ("a service without its type", replace("t=16\r\n\r\n[Svc.arc]", "\r\n[Svc.arc]"),
     "[Svc.acq] t: missing or 0: the setup drops the service", None),
    ("a service type out of range", replace("t=16\r\n\r\n[Svc.arc]", "t=17\r\n\r\n[Svc.arc]"),
     "[Svc.acq] t: 17 is no service type", "t=17"),
    ("a missing start type (boot)", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\nsts=0"),
     "[Svcenv.manual] s: missing: a missing s is start type 0 (boot)", "[Svcenv.manual]"),
    ("a start type out of range", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\ns=5"),
     "[Svcenv.manual] s: 5 is no start type", "s=5"),
    ("boot start for a service program", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\ns=0"),
     "[Svcenv.manual] s: start type 0 (boot) is for drivers only; Windows refuses it for the service QzAcquisition",
     "s=0"),
    ("a start type that is no number", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\ns=3x"),
     "[Svcenv.manual] s: '3x' is no plain decimal number (the setup would read 3)", "s=3x"),
    ("settings the description lacks", replace("acq=manual\r\narc=manual", "acq=manual\r\narc=manually"),
     "[ISvcs1]: names the settings [Svcenv.manually], which the description lacks", "arc=manually"),
    ("a configuration line naming no service", replace("[ISvcs3]\r\nacq=manual", "[ISvcs3]\r\nacq=manual\r\nlog=manual"),
     "[ISvcs3]: log names no service of [ISvcs] that the setup keeps", "log=manual"),
    ("a dependency on no service of the table", replace("d=QzAcquisition", "d=QzAcquisition`QzLogger"),
     "[Svcenv.arcAuto] d: QzLogger is no service of ISvcs0", "d=QzAcquisition`QzLogger"),
    ("dependencies in a circle", replace("[Svcenv.auto]\r\ns=2", "[Svcenv.auto]\r\nd=QzArchive\r\ns=2"),
     "[ISvcs0]: the dependencies run in a circle", None),
    ("a shortcut to a file no component installs", replace("trg=qzsvc.exe", "trg=qzserver.exe"),
     "[qzsvc.exe] trg: the shortcut points at qzserver.exe, which no component installs there", "trg=qzserver.exe"),
    ("a shortcut in system32", replace("spf=23", "spf=37"),
     "[qzsvc.exe] spf: 37 is no allowed folder", "spf=37"),
    ("a shortcut folder that is no number", replace("spf=23", "spf=23abc"),
     "[qzsvc.exe] spf: '23abc' is no plain decimal number (the setup would read 23)", "spf=23abc"),
    ("a shortcut name leading out", replace("elnk0=QZ Server\\Read me", "elnk0=..\\..\\Read me"),
     "[readme.txt] elnk0: '..\\\\..\\\\Read me' leads out of its folder", "elnk0=..\\..\\Read me"),
    ("an offer opening a file no component installs", replace("Show release notes|R*1readme.txt",
                                                              "Show release notes|R*1notes.txt"),
     "[InstdRunsE]: the offer opens notes.txt, which no component installs there", "R*1notes.txt"),
    ("an offer opening a file outside", replace("Show release notes|R*1readme.txt",
                                                "Show release notes|RC:\\windows\\notepad.exe"),
     "[InstdRunsE]: 'C:\\\\windows\\\\notepad.exe' is no file below the installation directory", "notepad.exe"),
    ("an offer starting a service of another program", replace("Start data acquisition|SQzAcquisition",
                                                                "Start data acquisition|SSpooler"),
     "[InstdRunsE]: Spooler is no service of the product's tables: the setup does not show the offer", "SSpooler"),
    ("an offer without a caption", replace("1=Show release notes|R*1readme.txt", "1=R*1readme.txt"),
     "[InstdRunsE]: no 'caption|command': the offer is not shown", "1=R*1readme.txt"),
    ("an offer that does nothing", replace("Open the plant monitor|R*1qzmon.exe", "Open the plant monitor|X*1qzmon.exe"),
     "[InstdRunsE]: 'X*1qzmon.exe' begins with neither R (open a file) nor S", "X*1qzmon.exe"),
    ("a product name the setup would cut", replace("ProductName=QZ Server", "ProductName=" + "Q" * 300),
     "[Names0] ProductName: 300 characters; the setup reads at most 255 and would cut the rest", "QQQQ"),
    ("a [Files] line the setup would cut", replace("qz.cfg=qz.cfg", "qz.cfg=qz.cfg\r\n" + "a" * 60 + "=" + "a" * 70),
     "[Files]: the line has 131 characters; the setup reads at most 127 and would cut it", "aaaa"),
    ("no product names", replace("6=Names0", "6=Names9"),
     "[Cprt0] 6: names the section [Names9], which the description lacks", "6=Names9"),
    ("a default directory without its drive colon", replace("0DefaultInstDir=:\\QZ\\Server", "0DefaultInstDir=QZ\\Server"),
     "[Cprt0] 0DefaultInstDir: 'QZ\\\\Server' is no directory", "0DefaultInstDir=QZ\\Server"),
    ("a key given twice", replace("RegBasePath=ServerPath", "RegBasePath=ServerPath\r\nVersion=2.4"),
     "[Info] Version: a second Version (the first is on line 3): the setup reads only the first", "Version=2.4"),
    ("a section given twice", replace("[Svcenv.manual]", "[Svcenv.auto]\r\ns=3\r\n\r\n[Svcenv.manual]"),
     "a second [Svcenv.auto]", None),
    ("the description in a component offered with a box", replace("[Sec.Main]", "[Sec.Main]\r\nau=1"),
     "[Sec.Main]: Main holds velmserv.ini, so it must always be installed", None),
    ("a component directory leading out", replace("d=Docs", "d=..\\Docs"),
     "[Sec.Docs] d: '..\\\\Docs' does not stay below the installation directory", "d=..\\Docs"),
    ("a removal key that is not the file", replace("plant.cfg=plant.cfg", "plant.ini=plant.cfg"),
     "[Files]: the removal deletes plant.ini, the installation checks plant.cfg", "plant.ini=plant.cfg"),
    ("a removal place that is not the copy's", replace("Dir=\\Data\\Main\\", "Dir=\\Data\\"),
     "[brimlet.ini] Dir: the removal deletes Data\\brimlet.ini, but the copy puts the file at Data\\Main\\brimlet.ini",
     "Dir=\\Data\\"),
]

# Warnings: the build goes on; --strict refuses them.
WARNINGS = [
    ("an English shortcut name outside ASCII", replace("elnk0=QZ Server\\Read me", "elnk0=QZ Server\\Прочти"),
     "[readme.txt] elnk0: the shortcut name 'QZ Server\\\\Прочти' is not ASCII: it installs right only on a "
     "machine whose ANSI code page holds its letters", "elnk0=QZ Server\\Прочти"),
    ("a component directory outside ASCII", replace("d=Docs", "d=Документы"),
     "[Sec.Docs] d: the directory 'Документы' is not ASCII", "d=Документы"),
    ("a start after installation that never happens", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\ns=4\r\nsts=1"),
     "[Svcenv.manual] sts: sts=1: the setup starts only services of start type 2 or 3, so this one is not started",
     "sts=1\r\n\r\n[ISvcs0]"),
    # What points at a file of a component offered with a check box is not made when it is left out.
    ("a service program in an optional component", replace("bin=qzarc.exe\r\nap=Archive", "bin=manual.txt\r\nap=Docs"),
     "[Svc.arc] bin: QzArchive runs Docs\\manual.txt, which only the optional component Docs installs (au=1): "
     "without it the service is not created", "bin=manual.txt"),
    ("a shortcut to a file of an optional component", replace("trg=qzsvc.exe", "trg=Docs\\manual.txt"),
     "[qzsvc.exe] trg: the shortcut points at Docs\\manual.txt, which only the optional component Docs installs "
     "(au=1): without it no shortcut is made", "trg=Docs\\manual.txt"),
    ("an offer opening a file of an optional component", replace("Show release notes|R*1readme.txt",
                                                                 "Show the manual|R*1Docs\\manual.txt"),
     "[InstdRunsE]: the offer opens Docs\\manual.txt, which only the optional component Docs installs (au=1): "
     "without it the offer is not shown", "R*1Docs\\manual.txt"),
    ("an offer starting a service of an optional component",
     both(replace("bin=qzarc.exe\r\nap=Archive", "bin=manual.txt\r\nap=Docs"),
          replace("Start data acquisition|SQzAcquisition", "Start the archive|SQzArchive")),
     "[InstdRunsE]: the offer starts QzArchive, which runs Docs\\manual.txt, which only the optional component Docs "
     "installs (au=1): without it the offer is not shown", "SQzArchive"),
    ("a package section that no component installs", replace("Docs=Documentation\r\n", ""),
     "the package section Docs is no component of [ISections]: its files are packed but never installed", None),
    # A key the setup does not read in a section whose keys it reads: the value is passed over in silence.
    ("a misspelt version", replace("Version=2.3", "Verison=2.3\r\nVersion=2.3"),
     "[Info] Verison: the setup reads no key Verison in [Info] and passes over it: did you mean Version?",
     "Verison"),
    ("a misspelt publisher", replace("E-Mail=support", "Publsher=QZ Systems\r\nE-Mail=support"),
     "[Names0] Publsher: the setup reads no key Publsher in [names] and passes over it: did you mean Publisher?",
     "Publsher"),
    ("a misspelt name of a component", replace("une=Documentation", "uen=Documentation"),
     "[Sec.Docs] uen: the setup reads no key uen in [Sec.Name] and passes over it: did you mean une?", "uen="),
    ("a misspelt start after installation", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\ns=3\r\nsst=1"),
     "[Svcenv.manual] sst: the setup reads no key sst in [Svcenv.settings] and passes over it: did you mean sts?",
     "sst=1"),
    ("a misspelt shortcut name of a trademark", replace("elnk1=Plant", "enlk1=Plant"),
     "[readme.txt] enlk1: the setup reads no key enlk1 in [file] or [shortcut] and passes over it: did you mean "
     "elnk1?", "enlk1="),
    ("a misspelt service type", replace("dnr=Сбор данных QZ\r\nt=16", "dnr=Сбор данных QZ\r\nt=16\r\ntp=1"),
     "[Svc.acq] tp: the setup reads no key tp in [Svc.key] and passes over it: did you mean t?", "tp=1"),
    ("a misspelt branding key", replace("SetupExePfx=QzServer", "SetupExePrefix=QzServer"),
     "[Cprt0] SetupExePrefix: the setup reads no key SetupExePrefix in [CprtN] and passes over it: did you mean "
     "SetupExePfx?", "SetupExePrefix"),
    ("a misspelt removal directory", replace("Dir=\\Data\\Main\\", "Dir=\\Data\\Main\\\r\nDri=x"),
     "[brimlet.ini] Dri: the setup reads no key Dri in [file] and passes over it: did you mean Dir?", "Dri=x"),
    ("a key of another kind of section", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\ns=3\r\nau=1"),
     "[Svcenv.manual] au: the setup reads no key au in [Svcenv.settings] and passes over it (au is a key of "
     "[Sec.Name])", "au=1\r\n\r\n[ISvcs0]"),
    ("a line without '=' among keys", replace("[Svcenv.manual]\r\ns=3", "[Svcenv.manual]\r\ns=3\r\nsts"),
     "[Svcenv.manual]: 'sts' has no '=': the setup passes over it", "sts\r\n"),
]

# Keys the setup reads that the check must take as they are.
KNOWN = [
    ("letter case", replace("Version=2.3", "VERSION=2.3")),
    ("the publisher", replace("E-Mail=support", "Publisher=QZ Systems\r\nE-Mail=support")),
    ("a shortcut name of a trademark of many digits", replace("elnk1=Plant", "elnk12=Plant")),
    ("a file section's key in a shortcut section", replace("spf95=2\r\nedsc=Release", "spf95=2\r\nDir=\r\nedsc=Release")),
    ("any key of a list section", replace("[ISvcs]\r\nacq=1", "[ISvcs]\r\nacq=1\r\n")),
]

# Mistakes of the tree: (what, change of the tree, edit of the description or None, message, line of the text)
TREE_ERRORS = [
    ("a component with no files", lambda tree: os.remove(os.path.join(tree, "Docs", "manual.txt")), None,
     "[ISections]: the section Docs holds no file, and a package holds no empty section", "Docs=Documentation"),
    ("a package section with no files", lambda tree: os.makedirs(os.path.join(tree, "Spare")), None,
     "error: the section Spare holds no file, and a package holds no empty section", None),
    ("one file name at two places", lambda tree: shutil.copy(os.path.join(tree, "Main", "readme.txt"),
                                                              os.path.join(tree, "Docs", "README.TXT")), None,
     "[ISections]: README.TXT is installed by Main as readme.txt and by Docs as Docs\\README.TXT: the removal finds "
     "a name at one place and leaves the other behind", "Docs=Documentation"),
    ("one installed path in two components", lambda tree: shutil.copy(os.path.join(tree, "Main", "qz.cfg"),
                                                                      os.path.join(tree, "Docs", "QZ.CFG")),
     replace("d=Docs\r\n", ""),
     "[ISections]: QZ.CFG is installed by both Main and Docs: one copy overwrites the other", "Docs=Documentation"),
]


class Check(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksetup-check-")
        self.tree = os.path.join(self.dir, "tree")
        shutil.copytree(SAMPLE, self.tree)
        for section, files in PROGRAMS.items():
            for name in files:
                with open(os.path.join(self.tree, section, name), "wb") as f:
                    f.write(b"MZ stand-in of " + name.encode())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, text, encoding="cp1251"):
        with open(os.path.join(self.tree, "Main", "velmserv.ini"), "wb") as f:
            f.write(text.encode(encoding))

    def check(self, *extra):
        return subprocess.run([sys.executable, MKSETUP, "--tree", self.tree, "--check", *extra],
                              capture_output=True, text=True)

    def assert_finding(self, result, level, message, line):
        found = [x for x in result.stderr.splitlines() if f": {level}: " in x and message in x]
        self.assertTrue(found, f"no {level} with {message!r} in:\n{result.stderr}")
        if line is not None:
            self.assertTrue(any(x.startswith(f"mksetup: {WHERE}:{line}: ") for x in found), (line, found))

    def test_the_sample_passes_with_no_warning(self):
        r = self.check("--strict")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("the description passes its check", r.stdout)
        self.assertNotIn("warning", r.stderr)

    def test_each_mistake_is_an_error_that_names_its_place(self):
        for what, edit, message, needle in ERRORS:
            with self.subTest(what):
                text = edit(sample_text())
                self.write(text)
                r = self.check()
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assert_finding(r, "error", message, line_of(text, needle) if needle else None)
                self.assertIn("error", r.stderr.splitlines()[-1])

    def test_warnings_pass_unless_strict(self):
        for what, edit, message, needle in WARNINGS:
            with self.subTest(what):
                text = edit(sample_text())
                self.write(text)
                r = self.check()
                self.assertEqual(r.returncode, 0, r.stderr)
                if message:
                    self.assert_finding(r, "warning", message, line_of(text, needle) if needle else None)
                else:
                    self.assertIn(": warning: ", r.stderr)
                self.assertEqual(self.check("--strict").returncode, 1)

    def test_keys_the_setup_reads_pass(self):
        for what, edit in KNOWN:
            with self.subTest(what):
                self.write(edit(sample_text()))
                r = self.check("--strict")
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_each_mistake_of_the_tree_is_an_error(self):
        for what, change, edit, message, needle in TREE_ERRORS:
            with self.subTest(what):
                self.tearDown()
                self.setUp()
                change(self.tree)
                text = (edit or (lambda t: t))(sample_text())
                self.write(text)
                r = self.check()
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assert_finding(r, "error", message, line_of(text, needle) if needle else None)

    def test_a_cyrillic_file_name_is_a_warning(self):
        open(os.path.join(self.tree, "Docs", "Инструкция.txt"), "w").close()
        r = self.check()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("Docs/Инструкция.txt: the file name is not ASCII: it installs right only on a machine whose "
                      "ANSI code page holds its letters", r.stderr)

    def test_encodings(self):
        text = sample_text()
        cases = [
            # (what, bytes, exit code, message)
            ("UTF-8 that converts", text.encode("utf-8"), 0, "UTF-8 text converted to Windows-1251"),
            ("UTF-8 with its mark", b"\xef\xbb\xbf" + text.encode("utf-8"), 0, "UTF-8 text converted"),
            ("UTF-8 with a letter Windows-1251 lacks", text.replace("Сервер QZ\\Прочти", "Főszerver\\Прочти")
             .encode("utf-8"), 1, "UTF-8 text with 'ő' (U+0151), which Windows-1251 cannot hold"),
            ("another code page", text.encode("cp1251").replace(b"Version=2.3", b"Version=2.3\x98"), 1,
             "byte 0x98 has no character in Windows-1251"),
        ]
        for what, data, code, message in cases:
            with self.subTest(what):
                with open(os.path.join(self.tree, "Main", "velmserv.ini"), "wb") as f:
                    f.write(data)
                r = self.check()
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertIn(message, r.stderr)

    def test_dependencies_on_a_service_of_windows_are_named(self):
        self.write(replace("d=QzAcquisition", "d=QzAcquisition`Tcpip")(sample_text()))
        self.assertEqual(self.check().returncode, 1)
        r = self.check("--system-service", "Tcpip")
        self.assertEqual(r.returncode, 0, r.stderr)


def documented_keys(text):
    """{kind: [keys]} of the tables of docs/description.md whose first column
    is headed "`[kind]` key": the backquoted names of each row's first cell."""
    found, kind = {}, None
    for line in text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else None
        if cells is None:
            kind = None
            continue
        head = re.fullmatch(r"`(\[[^`]+\])` key", cells[0])
        if head:
            kind = head.group(1)
            found.setdefault(kind, [])
        elif kind and not set(cells[0]) <= set("-"):
            found[kind] += re.findall(r"`([^`]+)`", cells[0])
    return found


class DocumentedKeys(unittest.TestCase):
    """The keys the check knows are those the maker's documentation gives,
    no more and no fewer, so that neither can change without the other."""

    def test_every_key_of_the_check_is_documented_and_no_other(self):
        with open(DOCS, encoding="utf-8") as f:
            documented = documented_keys(f.read())
        self.assertEqual(sorted(documented), sorted(SECTION_KEYS))
        for kind, table in SECTION_KEYS.items():
            with self.subTest(kind):
                self.assertEqual(sorted(documented[kind]), sorted(table))


if __name__ == "__main__":
    unittest.main()
