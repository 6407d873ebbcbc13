"""What another user may leave in the unpack directory before the setup starts.

Every case plants something at C:\\$QZSRVS$.TMP, runs the real setup.exe (its
start-up makes the unpack directory, the preparation tool reports what is in
it, the exit step removes it) and checks that nothing outside changed: drive C:
apart from Windows' own folders, and a host folder outside the machine that a
link points at.

Wine opens, renames and deletes the target of a link, never the link itself
(a linked directory is shown as a reparse point, a linked file as a plain
file). The setup therefore cannot remove a planted link under Wine: it refuses
to use the place (106) and leaves the link, and its target, alone. On Windows
the link itself is removed and the run goes on. The installation's target
check (test_trust_install) sees a linked directory on the way the same way, as
a reparse point, and refuses before any change; a linked file it cannot tell
from a plain one under Wine, so a link at a file that the installation record
writes by name shows only on Windows.
"""
import hashlib
import os
import re
import shutil
import unittest

import _path  # noqa: F401  (the testbench library)
from testbench import RUSSIAN, Scenario
from wizard import CANCELLED

REPORT = r"C:\qz\instprep.txt"
UNPACK = "$QZSRVS$.TMP"
ERROR_CAPTION = "Installation error (QZ SCADA Server)."
REFUSED = [(ERROR_CAPTION, "Cannot create temporary directories!"), ("SETUP", "Setup error 106\n")]
# Wine's own folders and the setup's, which change with every run.
NOT_COMPARED = {"windows", "users", "programdata", "program files", "program files (x86)", "qz", UNPACK.lower()}


def digest(path):
    """A file's content in short."""
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def snapshot(top, skip=()):
    """Every entry below top, links not followed: type, mode, content or target."""
    seen = {}
    for here, dirs, files in os.walk(top):
        rel = os.path.relpath(here, top)
        if rel == ".":
            dirs[:] = [d for d in dirs if d.lower() not in skip]
            files = [f for f in files if f.lower() not in skip]
        for name in dirs + files:
            path = os.path.join(here, name)
            st = os.lstat(path)
            if os.path.islink(path):
                seen[os.path.join(rel, name)] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                seen[os.path.join(rel, name)] = ("dir", st.st_mode)
            else:
                seen[os.path.join(rel, name)] = ("file", st.st_mode, digest(path))
    return seen


def fill(top):
    """A small tree with a read-only file, as a victim."""
    os.makedirs(os.path.join(top, "sub"), exist_ok=True)
    for name, text in (("data.txt", "plant data"), ("sub/deep.txt", "deep")):
        with open(os.path.join(top, name), "w") as f:
            f.write(text)
    readonly = os.path.join(top, "readonly.cfg")
    with open(readonly, "w") as f:
        f.write("keep me")
    os.chmod(readonly, 0o444)


class Planted(unittest.TestCase):
    def run_planted(self, name, plant, lang="C.UTF-8"):
        """Plants with plant(scenario, unpack_dir), runs the setup with -ip; returns
        (boxes, exit code, report lines, whether the unpack directory remains)."""
        with Scenario("planted-" + name, lang=lang) as s:
            drive_c = os.path.join(s.prefix, "drive_c")
            victim, outside = os.path.join(drive_c, "victim"), os.path.join(s.root, "outside")
            fill(victim)
            fill(outside)
            unpack = os.path.join(drive_c, UNPACK)
            plant(s, unpack, victim, outside)
            s.place("instprep.exe")
            before = (snapshot(drive_c, NOT_COMPARED), snapshot(outside))
            boxes, code = s.run_to_end("-ip", env={"INSTPREP_REPORT": REPORT})
            self.assertEqual((snapshot(drive_c, NOT_COMPARED), snapshot(outside)), before)
            report = []
            if os.path.exists(s.host_path(REPORT)):
                with open(s.host_path(REPORT), encoding="utf-8") as f:
                    report = f.read().splitlines()
            self.assertFalse([n for n in os.listdir(os.path.join(s.prefix, "dosdevices"))
                              if n[:3] in ("com", "lpt") and n[3:] in "123456789"],
                             "the test machine reaches a port of the build machine")
            return [(b.caption, b.text) for b in boxes], code, report, os.path.lexists(unpack)

    def assert_fresh_and_gone(self, result):
        boxes, code, report, remains = result
        self.assertEqual((boxes, code), ([], CANCELLED))
        # The tool ran in a new, empty directory, and it went at exit.
        self.assertIn(r"unpackdir C:\$QZSRVS$.TMP", report)
        self.assertEqual([line for line in report if line.startswith("entry ")], [])
        self.assertFalse(remains)

    def test_planted_contents_are_removed_and_never_used(self):
        def contents(s, unpack, victim, outside):
            os.makedirs(os.path.join(unpack, ".keep", ".inner"))
            with open(os.path.join(unpack, ".keep", ".inner", "note"), "w") as f:
                f.write("left by another user")
            os.makedirs(os.path.join(unpack, "Main"))
            with open(os.path.join(unpack, "Main", "qzsupgr.dll"), "wb") as f:
                f.write(b"MZ planted library")
            os.chmod(os.path.join(unpack, "Main", "qzsupgr.dll"), 0o444)
            with open(os.path.join(unpack, "$TMP$"), "w") as f:
                f.write("in the way of the section stage")
        self.assert_fresh_and_gone(self.run_planted("contents", contents))

    def test_names_the_code_page_cannot_hold(self):
        # U+FF3C comes back from FindFirstFileA as a real backslash (code pages
        # 1252 and 1251 alike): an ANSI walk would clear C:\victim through
        # "x\..\..\victim\data.txt". The walk takes the names as they are.
        def fullwidth(s, unpack, victim, outside):
            planted = os.path.join(unpack, "x\uff3c..\uff3c..\uff3cvictim")
            os.makedirs(os.path.join(planted, "sub"))
            for name in ("data.txt", os.path.join("sub", "deep.txt")):
                with open(os.path.join(planted, name), "w") as f:
                    f.write("planted")
            with open(os.path.join(unpack, "y\uff3c..\uff3c..\uff3cvictim\uff3cdata.txt"), "w") as f:
                f.write("mapped onto the victim")
        for lang in ("C.UTF-8", RUSSIAN):
            with self.subTest(lang):
                self.assert_fresh_and_gone(self.run_planted("fullwidth-" + lang, fullwidth, lang))

    def test_entry_held_by_another_program(self):
        # An entry that a program of another user keeps open cannot go (nor
        # can a directory whose deletion waits for its last handle): the place
        # is refused, every time while it is held, and nothing outside is
        # touched; once let go, the next run clears it.
        with Scenario("planted-held") as s:
            drive_c = os.path.join(s.prefix, "drive_c")
            victim = os.path.join(drive_c, "victim")
            fill(victim)
            planted = os.path.join(drive_c, UNPACK, "x\uff3c..\uff3c..\uff3cvictim")
            os.makedirs(planted)
            with open(os.path.join(planted, "data.txt"), "w") as f:
                f.write("held")
            self.assertTrue(s.cmd("holdfile", "C:\\%s\\x\uff3c..\uff3c..\uff3cvictim\\data.txt" % UNPACK)["ok"])
            before = snapshot(drive_c, NOT_COMPARED)
            for _ in range(2):
                boxes, code = s.run_to_end()
                self.assertEqual(([(b.caption, b.text) for b in boxes], code), (REFUSED, 106))
                self.assertEqual(snapshot(drive_c, NOT_COMPARED), before)
                self.assertTrue(os.path.exists(os.path.join(planted, "data.txt")))
            self.assertTrue(s.cmd("release")["ok"])
            boxes, code = s.run_to_end()
            self.assertEqual((boxes, code), ([], CANCELLED))
            self.assertEqual(snapshot(drive_c, NOT_COMPARED), before)
            self.assertFalse(os.path.lexists(os.path.join(drive_c, UNPACK)))

    def test_a_plain_file_in_the_place(self):
        def file(s, unpack, victim, outside):
            with open(unpack, "w") as f:
                f.write("not a directory")
            os.chmod(unpack, 0o444)
        self.assert_fresh_and_gone(self.run_planted("file", file))

    def test_links_are_never_followed(self):
        links = {
            "unpack-dir-to-victim": lambda s, u, v, o: os.symlink(v, u),
            "unpack-dir-outside": lambda s, u, v, o: os.symlink(o, u),
            "dir-link-inside": lambda s, u, v, o: (os.makedirs(u), os.symlink(v, os.path.join(u, "Main")),
                                                   os.symlink(o, os.path.join(u, "Bases"))),
            "file-link-server-pkf": lambda s, u, v, o: (os.makedirs(u), os.symlink(
                os.path.join(v, "readonly.cfg"), os.path.join(u, "server.pkf")), os.symlink(
                os.path.join(o, "data.txt"), os.path.join(u, "Docs"))),
        }
        for name, plant in links.items():
            with self.subTest(name):
                boxes, code, report, remains = self.run_planted(name, plant)
                # Under Wine: refused, and the link stays where it was planted.
                self.assertEqual((boxes, code), (REFUSED, 106))
                self.assertTrue(remains)
                self.assertNotIn(r"unpackdir C:\$QZSRVS$.TMP", report)

    def test_fresh_directory_leaves_other_users_no_write_access(self):
        result = self.run_planted("acl", lambda s, u, v, o: os.makedirs(os.path.join(u, "old")))
        self.assert_fresh_and_gone(result)
        dacl = [line[5:] for line in result[2] if line.startswith("dacl ")]
        self.assertEqual(len(dacl), 1, result[2])
        # Under Wine the descriptor read back is made from the Unix mode, not
        # the one the setup gave at creation, and no access is checked against
        # it (every process runs as one Unix user): what shows is that it lets
        # no ordinary user write, as the setup's own rule does.
        aces = re.findall(r"\(A;[^;]*;([^;]*);;;([^)]*)\)", dacl[0])
        self.assertTrue(aces, dacl[0])
        writes = {"FA", "FW", "GA", "GW", "WD", "WO", "SD"}
        for rights, trustee in aces:
            if trustee in ("WD", "BU", "AU", "IU"):
                self.assertFalse(rights in writes or (rights.startswith("0x") and int(rights, 16) & 0x500D0156),
                                 (rights, trustee))

class PackageToolOnWindows(unittest.TestCase):
    def test_extract_over_entries_in_the_destination(self):
        with Scenario("planted-qzpack") as s:
            drive_c = os.path.join(s.prefix, "drive_c")
            victim = os.path.join(drive_c, "victim")
            fill(victim)
            os.makedirs(os.path.join(drive_c, "src"))
            with open(os.path.join(drive_c, "src", "readonly.cfg"), "w") as f:
                f.write("from the package")
            s.place("qzpack.exe")

            def qzpack(*args):
                s.start(*args, exe=r"C:\qz\qzpack.exe")
                return s.wait_exit()

            self.assertEqual(qzpack("create", r"C:\pkg.qzpk", r"C:\src\readonly.cfg"), 0)
            dest = os.path.join(drive_c, "dest")
            os.makedirs(dest)
            # A read-only file of the destination is replaced with -f ...
            with open(os.path.join(dest, "readonly.cfg"), "w") as f:
                f.write("old")
            os.chmod(os.path.join(dest, "readonly.cfg"), 0o444)
            self.assertEqual(qzpack("extract", "-f", r"C:\pkg.qzpk", r"C:\dest"), 0)
            with open(os.path.join(dest, "readonly.cfg")) as f:
                self.assertEqual(f.read(), "from the package")
            # ... a link there is never written through. Wine can only open its
            # target, so the tool refuses; on Windows the link itself is replaced.
            os.remove(os.path.join(dest, "readonly.cfg"))
            os.symlink(os.path.join(victim, "readonly.cfg"), os.path.join(dest, "readonly.cfg"))
            before = snapshot(victim)
            for args in (("-f",), ("-f", "-j", "2")):
                self.assertEqual(qzpack("extract", *args, r"C:\pkg.qzpk", r"C:\dest"), 1)
                self.assertEqual(snapshot(victim), before)
                self.assertTrue(os.path.islink(os.path.join(dest, "readonly.cfg")))

    def test_links_are_not_packed(self):
        # Windows shows every link as a reparse point; Wine shows a linked
        # directory so, and a linked file as the file it opens: the tool finds
        # that one by the name of what opens.
        with Scenario("planted-qzpack-links") as s:
            drive_c = os.path.join(s.prefix, "drive_c")
            victim = os.path.join(drive_c, "victim")
            fill(victim)
            for name in ("Main", "Docs"):
                os.makedirs(os.path.join(drive_c, "tree", name))
                with open(os.path.join(drive_c, "tree", name, name + ".txt"), "w") as f:
                    f.write(name)
            s.place("qzpack.exe")
            package = os.path.join(drive_c, "p.qzpk")

            def qzpack(*args):
                s.start(*args, exe=r"C:\qz\qzpack.exe")
                return s.wait_exit()

            before = snapshot(victim)
            for place, target, command in [
                    ("tree/Main/leak.cfg", "victim/readonly.cfg", ("sections", r"C:\p.qzpk", r"C:\tree")),
                    ("tree/Leak", "victim", ("sections", r"C:\p.qzpk", r"C:\tree")),
                    ("tree/Main/again.txt", "tree/Docs/Docs.txt", ("sections", r"C:\p.qzpk", r"C:\tree")),
                    ("tree/Main/leak.cfg", "victim/readonly.cfg",
                     ("create", r"C:\p.qzpk", r"C:\tree\Main\Main.txt", r"C:\tree\Main\leak.cfg"))]:
                with self.subTest(link=place, command=command[0]):
                    link, target = os.path.join(drive_c, *place.split("/")), os.path.join(drive_c, *target.split("/"))
                    os.symlink(target, link)
                    self.assertEqual(qzpack(*command), 1)
                    self.assertFalse(os.path.exists(package))
                    # A copy in the link's place, as the refusal advises, is packed.
                    os.remove(link)
                    if os.path.isdir(target):
                        shutil.copytree(target, link)
                    else:
                        shutil.copy(target, link)
                    self.assertEqual(qzpack(*command), 0)
                    os.remove(package)
                    shutil.rmtree(link) if os.path.isdir(link) else os.remove(link)
            self.assertEqual(snapshot(victim), before)


if __name__ == "__main__":
    unittest.main()
