"""An upgrade that does not come to its end leaves the old installation or
the new one, never a mix of both. The sample's 2.3 is installed with its
services running (the archive set to start on demand, as an administrator
may have set it), and the machine's state is noted: every installed file's
bytes, the record's two files among them, both services as the service
manager holds them, the registry value, the shortcuts. Then the upgrade to
sample-2.4-full.exe (every file changed, one of them 8 MB larger) is cut
short:

- killed at a point of its run, as a power cut would end it: with
  QZ_FAULT_POINT naming the point, the setup ends there with 99; the next
  start of the setup puts the machine back, with a box that says so, and the
  wizard is cancelled;
- failing on a file that another program holds open (the in-use question
  answered No): the old installation is back as the run ends;
- failing on a disk that fills up while the files are copied.

Afterwards the installation is the noted 2.3 one or the one that a complete
upgrade leaves, nothing of ours is left under another name, and both services
are registered with their start types and running.

One machine holds the killed and the failing runs: the 2.3 machine is kept
once (the testbench's copy of a stopped prefix) and put back whenever a run left
it otherwise; the disk-full run has a machine with a small drive C:.
"""
import hashlib
import os
import re
import subprocess
import time
import unittest
import zlib

import _path  # noqa: F401  (the testbench library and its wizard driver)
from resource_ids import SETUP_DIR, setup_constant, setup_string
from installation import INSTALL_DIR, KEY, MADE, SERVICES as PROGRAMS, SERVICE_QUERIES, VALUE
from test_install import installed_files
from test_copying import TEXTS as COPYING
from test_services import DEPENDENCIES, NAMES, ON_DEMAND, RUNNING, TEXTS as SERVICES
from wizard import CANCEL, CANCELLED, SETUP, Machine, Page, Wizard, host, install, read_ini, readback

FOLDER = INSTALL_DIR["xp32"]
UNPACK = "C:\\$QZSRVS$.TMP"
FULL = "sample-2.4-full.exe"
# The installation record: the description, completed with the time of the
# installation, and the data version in brimlet.ini.
RECORDS = {"velmserv.ini": ("info", "insttime"), "Data\\Main\\brimlet.ini": None}
# What the services' programs write beside themselves each time they start or stop.
LOGS = {program.replace(".exe", ".log") for program in PROGRAMS.values()}
COPY_TEXTS, SERVICE_TEXTS = COPYING["en"], SERVICES["en"]
RECOVERED = "The previous setup run did not end. The installation was restored: {files} files, {services} services."
KILLED = 99
COMPLETED = ("The previous full removal did not end. It was completed: {directories} directories deleted, the registry "
             "value, the entry in the list of programs and the kept setup removed.")
ABORTED = 210
NOT_UNDONE = setup_constant("SETUP_EXIT_JOURNAL_NOT_UNDONE")
NOT_WHOLE = "The previous setup run did not end, and its journal could not be undone whole: {count} entries could not be undone"
JOURNAL, DAMAGED = setup_string("SETUP_JOURNAL_FILE"), setup_string("SETUP_JOURNAL_DAMAGED_FORMAT")


def setup_source(*parts):
    with open(os.path.join(SETUP_DIR, *parts), encoding="utf-8") as f:
        return f.read()


def install_steps():
    """The install sequence's steps in their order, as its table lists them."""
    text = setup_source("engine", "sequence.cpp")
    table = text[text.index("kInstallSteps[]"):]
    return re.findall(r"\{\"(inst\w+)\",", table[:table.index("};")])


def journal_dir():
    """Where the setup keeps the journal of a run, below the Windows directory."""
    return "C:\\windows\\" + re.search(r'#define SETUP_JOURNAL_DIR "(\w+)"', setup_source("engine", "journal.h"))[1]


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def installation(s):
    """{file below the installation directory: its SHA-1} without the services'
    logs; the record's files also as {file: their INI without the installation
    time}, which differs from run to run."""
    files = {name: digest(path) for name, path in installed_files(s, FOLDER).items()
             if name not in LOGS}
    record = {}
    for name, stamp in RECORDS.items():
        path = host(s, FOLDER + name)
        if os.path.exists(path):
            ini = read_ini(path)
            if stamp:
                ini.get(stamp[0], {}).pop(stamp[1], None)
            record[name] = ini
    return files, record


def service_view(s):
    """What the test holds of both services once they have settled running:
    program, start type, display name, type, state, dependencies; and the
    registry value."""
    for _ in range(20):
        *replies, value = readback(s, *SERVICE_QUERIES, "regsz", KEY, VALUE)
        got = dict(zip(NAMES, replies))
        if all(service.get("state") == RUNNING for service in got.values()):
            break
        time.sleep(0.5)  # a start may still be under way as the setup ends
    view = {}
    for name in NAMES:
        service = got[name]
        view[name] = {k: service.get(k) for k in ("code", "binary", "start", "display", "type", "state")}
        # Wine keeps what followed an ANSI list of names: the first ones are the setup's.
        view[name]["dependencies"] = service.get("dependencies", [])[:len(DEPENDENCIES[name]) or 1]
    return view, value


def set_start_type(s, name, start):
    """Sets a service's start type in the registry of the stopped machine, as
    an administrator editing it would. (Wine's ChangeServiceConfig would also
    drop the dependencies of a service that the setup created.)"""
    path = os.path.join(s.prefix, "system.reg")
    with open(path, encoding="latin-1") as f:
        text = f.read()
    key = re.escape(f"[System\\\\CurrentControlSet\\\\Services\\\\{name}]")
    text, count = re.subn(rf"({key}[^[]*?\n\"Start\"=dword:)[0-9a-f]{{8}}", rf"\g<1>{start:08x}", text)
    assert count == 1, f"no start type of {name} in {path}"
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)


def journal_line(*fields):
    """One entry as the journal writes it: its fields between TABs (a byte
    below 0x20 or "%" as "%" and two hex digits), "*", its CRC-32, CR LF."""
    body = "\t".join("".join(f"%{ord(c):02X}" if ord(c) < 0x20 or c == "%" else c for c in f)
                      for f in fields).encode("cp1252")
    return body + b"*%08X\r\n" % zlib.crc32(body)


class Snapshot:
    """The machine's state as the test reads it."""

    def __init__(self, s, programs):
        self.files, self.record = installation(s)
        self.services, self.value = service_view(s)
        links = host(s, programs)
        self.links = sorted(os.listdir(links)) if os.path.isdir(links) else None
        self.unpacked = os.path.exists(host(s, UNPACK))
        journal = host(s, journal_dir())
        names = os.listdir(journal) if os.path.isdir(journal) else []
        # Beside the journal the installation keeps the copy of its setup that
        # its entry in the list of programs starts, and the setup's logs have a
        # directory of their own: only a run's own files count.
        kept = setup_string("SETUP_PROGRAMS_PREFIX") + VALUE
        self.journal = sorted(n for n in names if not os.path.isdir(os.path.join(journal, n)))
        if kept in names:
            self.journal += [kept + "\\" + n for n in os.listdir(os.path.join(journal, kept)) if n != setup_string("SETUP_KEPT_SETUP")]

    def lasting(self):
        """What an installation is made of: the same before a run and after it."""
        return {"services": self.services, "value": self.value, "links": self.links}


class Interrupted(unittest.TestCase):
    """The upgrade over the 2.3 installation: once to its end, for the new
    installation to compare with; then killed at every point, and failing on a
    file held open."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        machine = Machine("interrupted-xp32-en")
        cls.s = s = machine.__enter__()
        cls.addClassCleanup(machine.__exit__, None, None, None)
        began = time.monotonic()
        assert install(s)[2] == 0
        cls.programs = readback(s, "folder", "23")[0]["path"] + "\\QZ Server"
        cls.exe = s.place_fixture(FULL)
        s.stop_wine()
        set_start_type(s, "QzArchive", ON_DEMAND)
        s.save_machine("2.3")
        cls.prepare(s)
        cls.old = Snapshot(s, cls.programs)
        cls.timings = {"2.3 installed and noted": time.monotonic() - began}

    @classmethod
    def tearDownClass(cls):
        for name, seconds in cls.timings.items():
            print(f"  {name}: {seconds:.1f} s")

    @classmethod
    def prepare(cls, s):
        """The 2.3 machine as each run starts from it: the archive, which
        starts on demand, started."""
        if not s.driver:
            s.start_wine()
        subprocess.run(["wine", "sc.exe", "start", "QzArchive"], env=s.env, cwd=s.qz_dir, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def back_to_2_3(self, now=None):
        """The 2.3 machine again, unless the last run left it as noted (now,
        when it has been read)."""
        now = now or Snapshot(self.s, self.programs)
        if (now.files, now.lasting()) != (self.old.files, self.old.lasting()) or now.journal or now.unpacked:
            self.s.restore_machine("2.3")
            self.prepare(self.s)

    def upgrade(self, env=None, answers=None):
        """The upgrade through the wizard, every question answered Yes (the
        overwrite question among them), unless answers says otherwise;
        returns ([(box, answer)], exit code)."""
        pages, boxes, code = install(self.s, exe=self.exe, env=env, answers=answers)
        return boxes, code

    def assert_old_or_new(self, label, got):
        """The installation is the noted 2.3 one or the complete upgrade's; the
        run's own files are gone. Returns "2.3" or "2.4"."""
        self.assertEqual(got.lasting(), self.old.lasting(), label)
        self.assertEqual((got.journal, got.unpacked), ([], False), label)
        if got.files == self.old.files:
            return "2.3"
        stray = {name: (self.old.files.get(name) == digest, self.new.files.get(name) == digest)
                 for name, digest in got.files.items()}
        self.assertEqual(sorted(got.files), sorted(self.new.files), f"{label}: names")
        record_files = set(RECORDS)
        self.assertEqual({n: d for n, d in got.files.items() if n not in record_files},
                         {n: d for n, d in self.new.files.items() if n not in record_files},
                         f"{label}: neither 2.3 nor 2.4 (file: (is 2.3, is 2.4)) {stray}")
        self.assertEqual(got.record, self.new.record, f"{label}: the record")
        return "2.4"

    def test_1_complete_upgrade(self):
        """The upgrade without a cut: every copied file differs from 2.3 (the
        fixture makes them so), the 8 MB file among them; the services run
        with the start types they had."""
        s = self.s
        began = time.monotonic()
        boxes, code = self.upgrade()
        self.timings["complete upgrade"] = time.monotonic() - began
        self.assertEqual(code, 0, boxes)
        type(self).new = new = Snapshot(s, self.programs)
        self.assertEqual(new.lasting(), self.old.lasting())
        self.assertEqual(sorted(new.files), sorted(self.old.files))
        kept = {name for name in new.files if new.files[name] == self.old.files[name]}
        # Bases keeps its databases, and the documentation is not chosen over an installation;
        # the record's list of the directories made is carried over as it was.
        self.assertEqual(kept, {"Data\\Servers\\alarms.db", "Data\\Servers\\Tags\\tags.db", "Docs\\manual.txt", MADE})
        self.assertEqual(new.record["Data\\Main\\brimlet.ini"]["main"]["version"], "00020004")
        self.assertGreater(os.path.getsize(host(s, FOLDER + "qzmon.exe")), 8 << 20)
        # The files that the copy step put in place, and the order it did
        # (the record's files, written again by the record, left out of it).
        changed = [name for name in new.files if name not in kept]
        type(self).copied = len(changed)
        type(self).copy_order = sorted(set(changed) - set(RECORDS),
                                       key=lambda name: os.stat(host(s, FOLDER + name)).st_ctime_ns)
        self.back_to_2_3(new)

    def kill_points(self):
        """Every point the upgrade passes: after each step of the sequence that
        runs, after the first, a middle and the last file the copy step puts
        in place, after each service that the removal takes away (the first
        with the other one still there) and each one that the creation makes,
        after the record's first file."""
        count = self.copied
        return ([f"step:{step}" for step in install_steps()]
                + [f"copy:{n}" for n in (1, (count + 1) // 2, count)]
                + [f"{kind}:{name}" for kind in ("svc-removed", "svc-created") for name in NAMES] + ["record"])

    def restored(self, point):
        """(files, services) that the recovery's box counts after a kill at
        point, files None where the record's own copies count too; None when
        no box comes: the run was cut before its journal began."""
        steps = install_steps()
        kind, _, name = point.partition(":")
        # The step during which a point inside a step comes.
        at = steps.index(name if kind == "step" else {"copy": "instCopyFiles", "svc-removed": "instStopServices",
                                                      "svc-created": "instInstallServices",
                                                      "record": "instWriteInstRecord"}[kind])
        if at < steps.index("instBeginJournal"):
            return None
        # From the stop on, both services are put back: started again, created again.
        services = len(NAMES) if at >= steps.index("instStopServices") else 0
        if kind == "copy":
            return int(name), services
        if at < steps.index("instCopyFiles"):
            return 0, services
        if at >= steps.index("instWriteInstRecord"):
            return None, services
        # The shortcuts that the install writes anew are kept aside as the files are.
        shortcuts = len(self.old.links or []) if at >= steps.index("instCreateShortcuts") else 0
        return self.copied + shortcuts, services

    def test_2_killed_at_every_point(self):
        """Killed at each point, then started again: the recovery's box, the
        wizard cancelled, and the installation old or new as a whole."""
        if not hasattr(self, "new"):
            self.skipTest("no complete upgrade to compare with")
        s = self.s
        results = {}
        began = time.monotonic()
        for point in self.kill_points():
            got = None
            with self.subTest(point=point):
                started = time.monotonic()
                boxes, code = self.upgrade(env={"QZ_FAULT_POINT": point})
                self.assertEqual(code, KILLED, (point, boxes))
                wizard = Wizard(s, self.exe)
                told = []
                while not isinstance(seen := wizard.wait("welcome"), Page):
                    self.assertIsNotNone(seen, f"{point}: the setup ended ({wizard.exit_code}) before its wizard")
                    told.append(seen.text)
                    wizard.answer(seen, "YES" if seen.asks() else "OK")
                wizard.press(CANCEL)
                self.assertEqual(wizard.end(), ([], CANCELLED), point)
                restored = self.restored(point)
                if restored is None:
                    self.assertEqual(told, [], point)
                else:
                    files, services = restored
                    self.assertEqual(len(told), 1, (point, told))
                    match = re.fullmatch(re.escape(RECOVERED).replace(r"\{files\}", r"(\d+)").replace(
                        r"\{services\}", r"(\d+)"), told[0])
                    self.assertTrue(match, (point, told[0]))
                    self.assertEqual(int(match[2]), services, (point, told[0]))
                    if files is not None:
                        self.assertEqual(int(match[1]), files, (point, told[0]))
                got = Snapshot(s, self.programs)
                results[point] = (self.assert_old_or_new(point, got), told, time.monotonic() - started)
            self.back_to_2_3(got)
        self.timings["kill points"] = time.monotonic() - began
        points = self.kill_points()
        print(f"\n{len(points)} kill points, " + ("every one recovered:" if len(results) == len(points) else
                                                 f"{len(results)} recovered:"))
        for point, (version, told, seconds) in results.items():
            print(f"  {point:32s} {seconds:5.1f} s  {version}  {' '.join(told) if told else '(no box)'}")
        self.assertEqual(list(results), points)

    def cut_mid_copy(self, point=None):
        """The upgrade killed after the middle file of the copy; returns the
        host path of its journal and the journal's lines."""
        boxes, code = self.upgrade(env={"QZ_FAULT_POINT": point or f"copy:{(self.copied + 1) // 2}"})
        self.assertEqual(code, KILLED, boxes)
        path = host(self.s, journal_dir() + "\\" + JOURNAL)
        with open(path, "rb") as f:
            return path, f.read().split(b"\r\n")[:-1]

    def recover(self, count):
        """The next start: the box that names what was left (and the code's
        box), then the end with its code; returns the first box's text."""
        wizard = Wizard(self.s, self.exe)
        told = []
        while (seen := wizard.wait("welcome")) is not None:
            self.assertNotIsInstance(seen, Page, f"the wizard came after {told}")
            told.append(seen.text)
            wizard.answer(seen, "OK")
        self.assertEqual(wizard.exit_code, NOT_UNDONE, told)
        self.assertEqual(len(told), 2, told)
        self.assertTrue(told[0].startswith(NOT_WHOLE.format(count=count)), told[0])
        self.assertEqual(told[1], f"Setup error {NOT_UNDONE}\n")
        return told[0]

    def kept_journal(self, lines):
        """The damaged journal, kept beside the place of the journal as it was."""
        folder = host(self.s, journal_dir())
        self.assertFalse(os.path.exists(os.path.join(folder, JOURNAL)))
        with open(os.path.join(folder, DAMAGED % 1), "rb") as f:
            self.assertEqual(f.read(), b"\r\n".join(lines) + b"\r\n")
        return journal_dir() + "\\" + DAMAGED % 1

    def test_4_damaged_journal(self):
        """An upgrade cut mid-copy whose journal is then damaged: in the line
        that moved one file aside, every other entry is undone (the services
        are back as they were, every other file is 2.3's), that file stays
        2.4's and its kept copy with 2.3's bytes stays; in its first line,
        nothing can be told the run's and nothing is undone, and every kept
        copy stays. Either way the start ends with its own code, the box names
        the damaged line, the kept journal and where the kept copies are."""
        if not hasattr(self, "new"):
            self.skipTest("no complete upgrade to compare with")
        s = self.s
        for damaged in ("middle", "first"):
            with self.subTest(damaged=damaged):
                path, lines = self.cut_mid_copy()
                moved = [i for i, line in enumerate(lines) if line.startswith(b"replace\t")]
                at = 0 if damaged == "first" else moved[len(moved) // 2]
                target, kept = lines[at].decode("cp1252").split("\t")[1:3] if at else (None, None)
                kept = kept and kept[:kept.rindex("*")]
                lines[at] = lines[at][:3] + bytes([lines[at][3] ^ 0x20]) + lines[at][4:]
                with open(path, "wb") as f:
                    f.write(b"\r\n".join(lines) + b"\r\n")
                # With its begin damaged, every entry that changes something is left (and counted).
                kinds = [line.split(b"\t")[0].split(b"*")[0] for line in lines[1:]] + [b""]
                left = sum(kind != b"void" and kinds[i + 1] != b"void" for i, kind in enumerate(kinds[:-1]))
                text = self.recover(1 + left if damaged == "first" else 1)
                self.assertIn(f"line {at + 1}: damaged", text)
                self.assertIn(f"The journal is kept as {self.kept_journal(lines)}", text)
                got = Snapshot(s, self.programs)
                ours = {name for name in got.files if "~qz" in name}
                if damaged == "middle":
                    name = target[len(FOLDER):]
                    self.assertEqual(got.lasting(), self.old.lasting())
                    self.assertEqual({n: d for n, d in got.files.items() if n not in ours},
                                     {**self.old.files, name: self.new.files[name]})
                    self.assertEqual(ours, {kept[len(FOLDER):]})
                    self.assertEqual(digest(host(s, kept)), self.old.files[name])
                    self.assertIn(f"the kept copies of the files stay, such as in {kept[:kept.rindex(chr(92)) + 1]}",
                                  text)
                else:
                    self.assertIn("What read sound was undone: 0 files, 0 services.", text)
                    copies = [line.decode("cp1252").split("\t")[2] for line in (lines[i] for i in moved)]
                    self.assertEqual(ours, {c[:c.rindex("*")][len(FOLDER):] for c in copies})
                s.restore_machine("2.3")
                self.prepare(s)

    def test_5_entries_not_the_runs(self):
        """Entries with a sound checksum that name what is not the run's,
        added to a cut run's journal: a create of a file in system32 and the
        creation of a service of the system. Both are skipped and named; the
        file and the service stay; what is the run's is undone, to 2.3."""
        if not hasattr(self, "new"):
            self.skipTest("no complete upgrade to compare with")
        s = self.s
        outside = "C:\\windows\\system32\\qz-not-ours.dll"
        with open(host(s, outside), "wb") as f:
            f.write(b"another program's")
        spooler = readback(s, "service", "Spooler")[0]
        path, lines = self.cut_mid_copy("copy:1")
        added = [journal_line("create", outside), journal_line("svc-create", "Spooler")]
        with open(path, "ab") as f:
            f.write(b"".join(added))
        text = self.recover(2)
        self.assertIn(f"line {len(lines) + 1}: create {outside} (not the run's)", text)
        self.assertIn(f"line {len(lines) + 2}: svc-create Spooler (not the run's)", text)
        self.kept_journal(lines + [line[:-2] for line in added])
        with open(host(s, outside), "rb") as f:
            self.assertEqual(f.read(), b"another program's")
        self.assertEqual(readback(s, "service", "Spooler")[0], spooler)
        got = Snapshot(s, self.programs)
        self.assertEqual((got.files, got.lasting()), (self.old.files, self.old.lasting()))
        os.remove(host(s, outside))
        s.restore_machine("2.3")
        self.prepare(s)

    def test_6_full_removal_cut_after_its_commit(self):
        """A full removal (-silent -remove=full) killed after its commit,
        before its directory goes and after it: the next start completes the
        removal and tells it in a box, the wizard cancelled; the directory,
        the registry value, the entry in the list of programs and the kept
        setup are gone, and no journal stays."""
        s = self.s
        kept = host(s, journal_dir() + "\\" + setup_string("SETUP_PROGRAMS_PREFIX") + VALUE)
        entry = setup_string("SETUP_PROGRAMS_KEY") + "\\" + setup_string("SETUP_PROGRAMS_PREFIX") + VALUE
        for point, directories in (("removal-tree", 1), ("removal-registration", 0)):
            with self.subTest(point=point):
                s.start("-silent", "-remove=full", exe=SETUP, env={"QZ_FAULT_POINT": point})
                while not (reply := s.cmd("waitexit", 100))["ok"]:
                    pass
                self.assertEqual(reply["exitcode"], KILLED, point)
                self.assertEqual(os.path.isdir(host(s, FOLDER)), bool(directories), point)
                self.assertTrue(os.path.isfile(host(s, journal_dir() + "\\" + JOURNAL)), point)
                wizard = Wizard(s, self.exe, env={"QZ_FAULT_POINT": ""})
                told = []
                while not isinstance(seen := wizard.wait("welcome"), Page):
                    self.assertIsNotNone(seen, f"{point}: the setup ended ({wizard.exit_code}) before its wizard")
                    told.append(seen.text)
                    wizard.answer(seen, "OK")
                s.screenshot(f"completed after {point}")
                wizard.press(CANCEL)
                self.assertEqual(wizard.end(), ([], CANCELLED), point)
                self.assertEqual(told, [COMPLETED.format(directories=directories)], point)
                got = Snapshot(s, self.programs)
                self.assertFalse(os.path.exists(host(s, FOLDER)), point)
                self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2, point)
                self.assertEqual(readback(s, "regsz", entry, "DisplayName")[0].get("code"), 2, point)
                self.assertEqual(readback(s, "keyacl", entry)[0].get("code"), 2, point)  # every value, the quiet command's too
                self.assertFalse(os.path.exists(kept), point)
                self.assertEqual((got.journal, got.unpacked), ([], False), point)
                s.restore_machine("2.3")
                self.prepare(s)

    def test_3_file_held_open(self):
        """The last program file the copy step puts in place is held open by
        another program; the in-use question answered No: the run fails, and
        the old installation is there as it ends."""
        if not hasattr(self, "copy_order"):
            self.skipTest("no copy order known")
        s = self.s
        held = FOLDER + self.copy_order[-1]
        self.assertTrue(s.cmd("holdfile", held)["ok"])
        try:
            in_use = lambda box: "NO" if box.text.startswith(f"File {held} is in use") else None  # noqa: E731
            boxes, code = self.upgrade(answers=in_use)
        finally:
            self.assertTrue(s.cmd("release")["ok"])
        self.assertEqual(code, ABORTED, boxes)
        self.assertIn("NO", [answer for _, answer in boxes])
        got = Snapshot(s, self.programs)
        self.assertEqual(self.assert_old_or_new("file held open", got), "2.3")
        self.back_to_2_3(got)


class DiskFull(unittest.TestCase):
    """The upgrade on a small drive C: that is filled up to FREE_KB once the
    disk space check has passed (at the services question, before the
    copy): a file cannot be written, the run fails with its message, and the
    2.3 installation is there as it ends, its services running."""

    maxDiff = None
    FREE_KB = 64

    def test_disk_full_during_the_copy(self):
        with Machine("interrupted-disk-full", c_drive_mb=720) as s:
            self.assertEqual(install(s)[2], 0)
            exe = s.place_fixture(FULL)
            programs = readback(s, "folder", "23")[0]["path"] + "\\QZ Server"
            old = Snapshot(s, programs)
            filler = os.path.join(s.root, "filler")
            free = []

            def fill(box):
                if box.text == SERVICE_TEXTS["stop"]:
                    room = os.statvfs(s.root)
                    with open(filler, "wb") as f:
                        os.posix_fallocate(f.fileno(), 0, room.f_bavail * room.f_frsize - self.FREE_KB * 1024)
                    room = os.statvfs(s.root)
                    free.append(room.f_bavail * room.f_frsize // 1024)
                return None
            pages, boxes, code = install(s, exe=exe, answers=fill)
            told = [b.text for b, _ in boxes]
            self.assertEqual(code, ABORTED, told)
            self.assertLessEqual(free[0], self.FREE_KB)
            # The code is the one the file system gave (under Wine on a full tmpfs, 29 or 112).
            copy_error = re.escape(COPY_TEXTS["copy error"]).replace(r"\{source\}", ".*").replace(
                r"\{target\}", ".*").replace(r"\{code\}", r"\d+")
            failed = [text for text in told if re.fullmatch(copy_error, text, re.DOTALL)]
            self.assertEqual(len(failed), 1, told)
            got = Snapshot(s, programs)
            self.assertEqual({name: digest == old.files.get(name) for name, digest in got.files.items()},
                             dict.fromkeys(old.files, True), "installed files equal to 2.3's")
            self.assertEqual(got.files, old.files)
            self.assertEqual(got.lasting(), old.lasting())
            self.assertEqual((got.journal, got.unpacked), ([], False))
            print(f"\n  disk full at {free[0]} KB free: {failed[0].splitlines()[0]}")
            os.remove(filler)


if __name__ == "__main__":
    unittest.main()
