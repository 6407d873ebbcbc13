#!/usr/bin/env python3
"""Tests of the native package tool qzpack, run as a program on small fixtures.

usage: qzpack_test.py [QZPACK [MAKE_NESTED]] [unittest options]   (or both in the environment)
MAKE_NESTED (tests/package/make_nested.cpp) writes the nested packages Python cannot (no LZO).
"""
import os
import pty
import re
import resource
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from datetime import datetime, timezone

QZPACK = os.environ.get("QZPACK", "")
MAKE_NESTED = os.environ.get("MAKE_NESTED", "")
TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MKSETUP = os.path.join(TOP, "tools", "mksetup", "mksetup.py")
KIT = os.path.join(TOP, "build", "kit")  # mksetup's default, made by scripts/build.sh
EPOCH_DIFF = 11644473600  # seconds from 1601 to 1970
FILETIME = (1700000000 + EPOCH_DIFF) * 10**7
UTF8 = {"LC_ALL": "C.UTF-8"}


def checksum(data):
    """The package checksum by its definition: rotate right by 5, XOR the byte
    into the low byte, XOR 0x10211201 when bit 31 is then set."""
    value = 0
    for b in data:
        value = ((value >> 5) | (value << 27)) & 0xFFFFFFFF
        value ^= b
        if value & 0x80000000:
            value ^= 0x10211201
    return value


def records(path):
    """(offset, name, decoded, stored) of each record, read from the bytes."""
    data = read(path)
    assert data[:4] == b"QZPK"
    at, out = struct.unpack_from("<I", data, 4)[0], []
    while at < len(data):
        assert data[at:at + 4] == b"FBEG"
        decoded, stored = struct.unpack_from("<II", data, at + 8)
        name = data[at + 44:at + 304].split(b"\0")[0].decode("cp1251")  # the package's code page
        out.append((at, name, decoded, stored))
        at += 512 + stored
    return out


def record_bytes(name, data, attributes=0x20):
    """A record by hand: raw blocks (no LZO needed), right sizes and checksums; name: bytes."""
    stream = b"".join(struct.pack("<H", len(data[i:i + 0x4000])) + data[i:i + 0x4000]
                      for i in range(0, len(data), 0x4000))
    header = bytearray(512)
    header[0:4] = b"FBEG"
    struct.pack_into("<5I2QI", header, 4, 512, len(data), len(stream), checksum(data), checksum(stream),
                     FILETIME, FILETIME, attributes)
    header[44:44 + len(name)] = name
    return bytes(header) + stream


def container_bytes(records):
    header = bytearray(256)
    header[0:4] = b"QZPK"
    struct.pack_into("<IQ", header, 4, 256, FILETIME)
    return bytes(header) + b"".join(records)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def record_size_max():
    """The largest decoded or stored size of a record, as the format's header says."""
    with open(os.path.join(TOP, "setup", "package", "format.h")) as f:
        return int(re.search(r"LZ_RECORD_SIZE_MAX = (0x[0-9A-Fa-f]+)", f.read()).group(1), 16)


def utc(seconds):
    return datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y-%m-%d %H:%M:%S")


class QzpackCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qzpack-test-")
        self.tmp = os.path.join(self.dir, "tmp")  # the tool's TMPDIR: must stay empty
        os.mkdir(self.tmp)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_tool(self, *args, env=None, **kw):
        env = dict(os.environ, TMPDIR=self.tmp, **(env or {}))
        result = subprocess.run([QZPACK] + list(args), capture_output=True, text=True, env=env, **kw)
        self.assertEqual(os.listdir(self.tmp), [], f"temporary files left by {args}")
        return result

    def ok(self, *args, env=None):
        r = self.run_tool(*args, env=env)
        self.assertEqual(r.returncode, 0, f"{args}: {r.stderr}")
        return r

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, relative, data, mtime_ns=None):
        p = self.path(relative)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)
        if mtime_ns is not None:
            os.utime(p, ns=(mtime_ns, mtime_ns))
        return p

    def listing(self, *args, env=None):
        """(decoded, stored, ratio, time, attr, nc, cc, name) per listed record."""
        lines = self.ok("list", *args, env=env).stdout.splitlines()
        self.assertTrue(lines[0].split()[:2] == ["decoded", "stored"], lines[0])
        rows = []
        for line in lines[1:]:
            d, s, ratio, day, clock, attr, nc, cc, name = line.split(None, 8)
            rows.append((int(d), int(s), ratio, day + " " + clock, int(attr, 16), int(nc, 16), int(cc, 16), name))
        return rows

    def staging_left(self, directory):
        return [n for n in os.listdir(directory) if n.startswith(".qzpack-")]

    def fixtures(self):
        """Three files: small text, incompressible bytes (raw blocks), compressible text."""
        rand = os.urandom(40000)
        text = b"".join(b"line %d of the fixture\n" % i for i in range(3000))
        return [self.write("in/a.txt", b"hello\n", 1582982055_000000000),  # 2020-02-29 13:14:15
                self.write("in/r.bin", rand, -1_000_000_000 + 1234500),     # before 1970
                self.write("in/s.txt", text, 4107542400_000000100)]         # 2100-03-01


class RoundTrip(QzpackCase):
    def test_create_list_test_extract(self):
        files = self.fixtures() + [self.write("in/empty", b"", 1700000000_123456700)]
        pkg = self.path("p.qz")
        self.ok("create", pkg, *files)
        self.assertEqual(self.staging_left(self.dir), [])
        self.assertEqual([r[1] for r in records(pkg)], ["a.txt", "r.bin", "s.txt", "empty"])

        rows = self.listing(pkg)
        self.assertEqual(len(rows), 4)
        for (decoded, stored, ratio, when, attr, nc, cc, name), f in zip(rows, files):
            data, st = read(f), os.stat(f)
            self.assertEqual(name, os.path.basename(f))
            self.assertEqual(decoded, len(data))
            self.assertEqual(nc, checksum(data), name)
            self.assertEqual(when, utc((st.st_mtime_ns - st.st_mtime_ns % 10**9) // 10**9), name)
            self.assertEqual(attr & 0x20, 0x20, name)
            self.assertEqual(ratio, "-" if not decoded else "%.1f%%" % (100.0 * stored / decoded))
        self.assertEqual([r[2] for r in records(pkg)], [r[0] for r in rows])
        self.assertEqual([r[3] for r in records(pkg)], [r[1] for r in rows])

        self.assertIn("4 records, all sound", self.ok("test", pkg).stdout)
        out = self.path("out")
        os.mkdir(out)
        self.ok("extract", pkg, out)
        self.assertEqual(sorted(os.listdir(out)), sorted(os.path.basename(f) for f in files))
        for f in files:
            target = os.path.join(out, os.path.basename(f))
            self.assertEqual(read(target), read(f))
            self.assertEqual(os.stat(target).st_mtime_ns, os.stat(f).st_mtime_ns, f)

    def test_source_date_epoch_makes_the_same_bytes(self):
        files = self.fixtures()
        for name in ("one.qz", "two.qz"):
            self.ok("create", self.path(name), *files, env={"SOURCE_DATE_EPOCH": "1700000000"})
        self.assertEqual(read(self.path("one.qz")), read(self.path("two.qz")))
        # The header's creation time is the one given (a FILETIME after the magic and version).
        stamp = int.from_bytes(read(self.path("one.qz"))[8:16], "little")
        self.assertEqual(stamp, (1700000000 + 11644473600) * 10**7)
        # Record times later than it are recorded as it, the earlier ones as they are.
        self.assertEqual([row[3] for row in self.listing(self.path("one.qz"))],
                         [utc(os.stat(files[0]).st_mtime_ns // 10**9), utc(os.stat(files[1]).st_mtime_ns // 10**9),
                          utc(1700000000)])
        # Two fresh copies (new, different times) give the same bytes: last-write and creation times alike.
        for copy, when in (("fresh1", 1800000000), ("fresh2", 1900000123)):
            again = [self.write(f"{copy}/{os.path.basename(f)}", read(f), when * 10**9) for f in files]
            self.ok("create", self.path(copy + ".qz"), *again, env={"SOURCE_DATE_EPOCH": "1700000000"})
        self.assertEqual(read(self.path("fresh1.qz")), read(self.path("fresh2.qz")))
        self.assertEqual({struct.unpack_from("<QQ", read(self.path("fresh1.qz")), at + 24)
                          for at, *_ in records(self.path("fresh1.qz"))}, {(FILETIME, FILETIME)})
        # Empty counts as unset: now, and the files' own times.
        self.ok("create", self.path("now.qz"), *files, env={"SOURCE_DATE_EPOCH": ""})
        stamp = int.from_bytes(read(self.path("now.qz"))[8:16], "little")
        self.assertLess(abs(stamp / 10**7 - 11644473600 - time.time()), 600)
        self.assertEqual(self.listing(self.path("now.qz"))[2][3], utc(4107542400))

    def test_a_source_date_epoch_that_is_no_number_is_refused(self):
        files = self.fixtures()
        os.makedirs(self.path("tree", "a"))
        shutil.copy(files[0], self.path("tree", "a"))
        for odd in ("soon", "-5", "17e8", " 1700000000", "1700000000.5", "99999999999999999999"):
            for command, operands in (("create", files), ("sections", [self.path("tree")])):
                with self.subTest(odd=odd, command=command):
                    pkg = self.path("odd.qz")
                    r = self.run_tool(command, pkg, *operands, env={"SOURCE_DATE_EPOCH": odd})
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(f"SOURCE_DATE_EPOCH={odd} is not a whole number of seconds since 1970",
                                  r.stderr)
                    self.assertFalse(os.path.exists(pkg))
                    self.assertEqual(self.staging_left(self.dir), [])

    def test_extract_makes_a_missing_directory(self):
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        self.ok("extract", pkg, self.path("new"))
        self.assertEqual(sorted(os.listdir(self.path("new"))), ["a.txt", "r.bin", "s.txt"])

    def test_progress_only_on_a_terminal(self):
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        for jobs in [[], ["-j", "3"]]:
            with self.subTest(jobs=jobs):
                self.assertEqual(self.ok("extract", *jobs, pkg, self.path("piped%d" % len(jobs))).stderr, "")
                code, shown = self.run_on_terminal("extract", *jobs, pkg, self.path("tty%d" % len(jobs)))
                self.assertEqual(code, 0)
                self.assertIn(b"extracting [", shown)
                self.assertTrue(shown.rstrip().endswith(b"] 100%"), shown)

    def run_on_terminal(self, *args):
        """Exit code and what the tool wrote to its standard error, a terminal here."""
        master, slave = pty.openpty()
        try:
            process = subprocess.Popen([QZPACK] + list(args), stderr=slave, stdout=subprocess.DEVNULL,
                                       env=dict(os.environ, TMPDIR=self.tmp))
            os.close(slave)
            slave = -1
            shown = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal closed with the program
                    break
                if not chunk:
                    break
                shown += chunk
            return process.wait(), shown
        finally:
            os.close(master)
            if slave >= 0:
                os.close(slave)


class Sections(QzpackCase):
    def make_tree(self):
        self.write("tree/sec_b/q.txt", b"q" * 5000)
        self.write("tree/sec_b/p.bin", os.urandom(3000))
        self.write("tree/sec_a/x.txt", b"x section\n")
        self.write("tree/sec_a/deeper/ignored.txt", b"not packed: below a section")
        os.mkdir(self.path("tree/empty_sec"))
        self.write("tree/top.txt", b"not packed: not in a section")
        return self.path("tree")

    def test_sections_nested_listing_and_round_trip(self):
        pkg = self.path("setup.qz")
        r = self.ok("sections", pkg, self.make_tree())
        self.assertIn("top.txt", r.stderr)  # said to be ignored
        self.assertEqual(self.staging_left(self.dir), [])
        self.assertEqual([row[7] for row in self.listing(pkg)], ["empty_sec", "sec_a", "sec_b"])
        self.assertEqual([row[7] for row in self.listing("-r", pkg)],
                         ["empty_sec", "sec_a", "sec_a/x.txt", "sec_b", "sec_b/p.bin", "sec_b/q.txt"])
        self.assertIn("3 records and 3 nested records, all sound", self.ok("test", "-r", pkg).stdout)

        # Each section is a real container of its directory's files.
        out = self.path("out")
        self.ok("extract", pkg, out)
        os.mkdir(self.path("x"))  # extract makes DIR, not its parents
        for section, names in [("empty_sec", []), ("sec_a", ["x.txt"]), ("sec_b", ["p.bin", "q.txt"])]:
            self.assertEqual([r[1] for r in records(os.path.join(out, section))], names)
            self.ok("extract", os.path.join(out, section), self.path("x", section))
            for n in names:
                self.assertEqual(read(self.path("x", section, n)),
                                 read(self.path("tree", section, n)))

    def test_refused_trees_leave_nothing(self):
        self.write("clash/Sec/a", b"1")
        self.write("clash/sec/b", b"2")
        self.write("flat/only.txt", b"no subdirectory")
        self.write("same/s1/A.txt", b"1")
        self.write("same/s1/a.TXT", b"2")
        for tree in ["clash", "flat", "same", "missing"]:
            with self.subTest(tree=tree):
                pkg = self.path(tree + ".qz")
                r = self.run_tool("sections", pkg, self.path(tree))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertTrue(r.stderr.startswith("qzpack: "), r.stderr)
                self.assertFalse(os.path.exists(pkg))
                self.assertEqual(self.staging_left(self.dir), [])


class Damage(QzpackCase):
    def damaged_packages(self):
        """(what, package, library text, exit codes of list and list -r) with one
        byte changed in each. A list reads headers only; with -r it also decodes
        the first block of each record to look for a nested container."""
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        recs = {name: (at, stored) for at, name, _, stored in records(pkg)}
        raw_data = recs["r.bin"][0] + 512 + 2 + 100   # inside a raw block: only the checksums see it
        length_word = recs["s.txt"][0] + 512 + 1      # length of the first compressed block
        header_magic = recs["r.bin"][0] + 3           # FBEG of the second record
        cases = []
        for what, offset, bit, text, listed in [
                ("block data", raw_data, 0x40, r"Wrong file \((.*/)?r\.bin\) checksum  CC\(", (0, 0)),
                ("block length", length_word, 0x10, r"Wrong file format\[6\] \({pkg}\)", (0, 1)),
                ("record header", header_magic, 0x01, r"Wrong file format\[5\] \({pkg}\)", (1, 1))]:
            data = bytearray(read(pkg))
            data[offset] ^= bit
            bad = self.path(what.replace(" ", "_") + ".qz")
            self.write(bad, data)
            cases.append((what, bad, text.replace("{pkg}", re.escape(bad)), listed))
        return cases

    def test_damage_is_reported_and_extract_leaves_nothing(self):
        for what, bad, text, listed in self.damaged_packages():
            with self.subTest(damage=what):
                self.assertEqual(self.run_tool("list", bad).returncode, listed[0])
                r = self.run_tool("list", "-r", bad)
                self.assertEqual(r.returncode, listed[1])
                if listed[1]:
                    self.assertRegex(r.stderr, "qzpack: " + text)

                r = self.run_tool("test", bad)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, "^qzpack: " + text)
                self.assertNotIn("sound", r.stdout)

                out = self.path("out-" + what)
                os.mkdir(out)
                r = self.run_tool("extract", bad, out)
                self.assertEqual(r.returncode, 1)
                self.assertRegex(r.stderr, "qzpack: " + text)
                self.assertEqual(os.listdir(out), [])  # a.txt came first and was taken back
                r = self.run_tool("extract", bad, self.path("made-" + what))
                self.assertEqual(r.returncode, 1)
                self.assertFalse(os.path.exists(self.path("made-" + what)))

    def test_damage_inside_a_nested_container_needs_r(self):
        bad = self.damaged_packages()[0][1]
        outer = self.path("outer.qz")
        self.ok("create", outer, bad, self.path("in/a.txt"))
        self.assertIn("2 records, all sound", self.ok("test", outer).stdout)
        r = self.run_tool("test", "-r", outer)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"^qzpack: Wrong file \(block_data\.qz/r\.bin\) checksum  CC\(")

    def test_cut_short_package(self):
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        data = read(pkg)
        self.write(pkg, data[:-10])
        for command in [["list"], ["test"], ["list", "-r"]]:
            with self.subTest(command=command):
                self.assertEqual(self.run_tool(*command, pkg).returncode, 1)


class Overwrite(QzpackCase):
    def test_existing_files_refused_without_f(self):
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        out = self.path("out")
        self.write("out/s.txt", b"mine")
        r = self.run_tool("extract", pkg, out)
        self.assertEqual(r.returncode, 1)
        self.assertIn("s.txt exists", r.stderr)
        self.assertEqual(os.listdir(out), ["s.txt"])  # nothing else written either
        self.assertEqual(read(self.path("out/s.txt")), b"mine")

        self.ok("extract", "-f", pkg, out)
        self.assertEqual(read(self.path("out/s.txt")), read(self.path("in/s.txt")))
        self.assertEqual(sorted(os.listdir(out)), ["a.txt", "r.bin", "s.txt"])

    def test_dangling_link_counts_as_existing(self):
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        os.mkdir(self.path("out"))
        os.symlink(self.path("elsewhere.bin"), self.path("out/r.bin"))
        r = self.run_tool("extract", pkg, self.path("out"))
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(self.path("elsewhere.bin")))
        self.assertEqual(os.listdir(self.path("out")), ["r.bin"])


class CreateRefusals(QzpackCase):
    def test_refused_inputs_create_nothing(self):
        a = self.write("in/a.txt", b"a")
        self.write("in2/A.TXT", b"other a")
        self.write("in/x:y", b"a name no reader takes")
        os.mkdir(self.path("in/dir"))
        for what, files in [("missing", [a, self.path("in/missing.txt")]),
                            ("directory", [a, self.path("in/dir")]),
                            ("colon", [self.path("in/x:y")]),
                            ("same name", [a, self.path("in2/A.TXT")])]:
            with self.subTest(what=what):
                pkg = self.path("new.qz")
                r = self.run_tool("create", pkg, *files)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith("qzpack: "), r.stderr)
                self.assertFalse(os.path.exists(pkg))
                # An earlier package at that place stays as it was.
                self.write(pkg, b"earlier")
                self.assertEqual(self.run_tool("create", pkg, *files).returncode, 1)
                self.assertEqual(read(pkg), b"earlier")
                os.remove(pkg)
                self.assertEqual(self.staging_left(self.dir), [])

    def test_missing_file_message_is_the_librarys(self):
        r = self.run_tool("create", self.path("new.qz"), self.path("nothing"))
        self.assertIn("No access to file " + self.path("nothing"), r.stderr)

    def test_package_may_replace_one_of_its_inputs(self):
        a = self.write("a.qz", b"the input itself")
        self.ok("create", a, a)
        self.assertEqual([(r[1], r[2]) for r in records(a)], [("a.qz", 16)])
        self.ok("test", a)


class SizeLimit(QzpackCase):
    """Record sizes are 32-bit: a file of 4 GiB or more is refused (sparse files: nothing is read)."""

    def test_files_of_4_gib_or_more_are_refused(self):
        limit = record_size_max()
        small = self.write("tree/Main/small.txt", b"small")
        for size in [limit + 1, limit + 11]:  # 4 GiB, and 4 GiB + 10, once stored as a size of 10
            big = self.path("tree", "Main", "big.bin")
            with open(big, "wb") as f:
                f.truncate(size)
            text = "%s: %d bytes, 4 GiB or more; a record holds at most %d bytes" % (big, size, limit)
            for command in [["create", self.path("p.qz"), small, big], ["sections", self.path("p.qz"), self.path("tree")]]:
                with self.subTest(size=size, command=command[0]):
                    r = self.run_tool(*command)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(text, r.stderr)
                    self.assertFalse(os.path.exists(self.path("p.qz")))
                    self.write("p.qz", b"earlier")
                    self.assertEqual(self.run_tool(*command).returncode, 1)
                    self.assertEqual(read(self.path("p.qz")), b"earlier")
                    os.remove(self.path("p.qz"))
                    self.assertEqual(self.staging_left(self.dir), [])


class LinksInInputs(QzpackCase):
    """No link becomes a record, wherever it points: a link in the tree or on the create line refuses it."""
    # (what, the link's place, its target): relative links, as a tree moved elsewhere keeps them.
    TREE_LINKS = [("file outside", "tree/Main/leak.txt", "outside/secret.txt"),
                  ("file inside", "tree/Main/again.txt", "tree/Main/a.txt"),
                  ("directory outside, as a section", "tree/Leak", "outside"),
                  ("directory inside, as a section", "tree/Again", "tree/Docs"),
                  ("directory inside a section", "tree/Main/sub", "outside"),  # a real one would be ignored
                  ("file beside the sections", "tree/top.txt", "outside/secret.txt"),  # a real one would be ignored
                  ("dangling", "tree/Main/gone.txt", "outside/none")]

    def link(self, place, target):
        place, target = self.path(place), self.path(target)
        os.symlink(os.path.relpath(target, os.path.dirname(place)), place)
        return place

    def setUp(self):
        super().setUp()
        self.write("tree/Main/a.txt", b"a")
        self.write("tree/Docs/d.txt", b"d")
        self.write("outside/secret.txt", b"somebody else's")

    def test_a_link_in_the_tree_refuses_it(self):
        pkg = self.path("p.qz")
        for what, place, target in self.TREE_LINKS:
            with self.subTest(link=what):
                link = self.link(place, target)
                self.write(pkg, b"earlier")
                r = self.run_tool("sections", pkg, self.path("tree"))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("qzpack: %s: a link; no link is packed" % link, r.stderr)
                self.assertEqual(read(pkg), b"earlier")
                self.assertEqual(self.staging_left(self.dir), [])
                os.remove(link)  # the tree without it packs
                self.ok("sections", pkg, self.path("tree"))
                self.assertEqual([r[1] for r in records(pkg)], ["Docs", "Main"])

    def test_the_tree_itself_may_be_reached_through_a_link(self):
        # DIR is where the tree is, as the maker names it; it becomes no record.
        os.symlink(self.path("tree"), self.path("tree-link"))
        self.ok("sections", self.path("p.qz"), self.path("tree-link"))
        self.assertIn("2 records and 2 nested records, all sound", self.ok("test", "-r", self.path("p.qz")).stdout)

    def test_a_link_on_the_create_line(self):
        for what, target in [("outside", "outside/secret.txt"), ("beside it", "tree/Main/a.txt"),
                             ("to a directory", "outside")]:
            with self.subTest(link=what):
                link = self.link("tree/Main/link", target)
                r = self.run_tool("create", self.path("p.qz"), self.path("tree/Main/a.txt"), link)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn("qzpack: %s: a link; no link is packed" % link, r.stderr)
                self.assertFalse(os.path.exists(self.path("p.qz")))
                os.remove(link)


class SetupBuilder(QzpackCase):
    """mksetup tests the package it embeds (qzpack test -r); one that fails gives no setup."""

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(KIT, "kit.txt")):
            raise unittest.SkipTest("needs the setup kit in %s (scripts/build.sh)" % KIT)

    def mksetup(self, *args):
        # The description here is a stand-in: what is tested is the package.
        r = subprocess.run([sys.executable, MKSETUP, *args, "--no-check", "--qzpack", QZPACK, "--name-en", "Test",
                            "--name-ru", "Тест", "--long-en", "Test Server", "--long-ru", "Тестовый сервер"],
                           capture_output=True, text=True, env=dict(os.environ, TMPDIR=self.tmp))
        self.assertEqual(os.listdir(self.tmp), [], f"temporary files left by mksetup {args}")
        return r

    def make_tree(self):
        self.write("tree/Main/velmserv.ini", b"[Info]\r\nVersion=1.0\r\n")
        self.write("tree/Bases/tags.db", os.urandom(20000))  # raw blocks: one changed byte stays in place
        return self.path("tree")

    def damaged_packages(self):
        """(what, package) that fail qzpack test -r; the last one passes qzpack test."""
        good = self.path("good.pkf")
        self.ok("sections", good, self.make_tree())
        at = records(good)[0][0] + 512 + 10
        outer = bytearray(read(good))
        outer[at] ^= 0x20
        section = self.path("sec", "Bases")
        os.mkdir(self.path("sec"))
        self.ok("create", section, self.path("tree/Bases/tags.db"))
        inner = bytearray(read(section))
        inner[256 + 512 + 2 + 40] ^= 0x04  # a stored byte of the section's first record
        self.write(section, bytes(inner))
        self.ok("create", self.path("sec", "Main"), self.path("tree/Main/velmserv.ini"))
        nested = self.path("nested.pkf")
        self.ok("create", nested, section, self.path("sec", "Main"))
        self.ok("test", nested)
        return [("damaged record", self.write("damaged.pkf", bytes(outer))),
                ("cut short", self.write("short.pkf", read(good)[:-10])),
                ("damaged inside a section", nested)]

    def test_a_package_that_fails_its_test_is_not_embedded(self):
        out = self.path("setup", "setup.exe")
        os.mkdir(self.path("setup"))
        for what, package in self.damaged_packages():
            for earlier in [None, b"an earlier setup"]:
                with self.subTest(package=what, earlier=earlier):
                    if earlier:
                        self.write(out, earlier)
                    r = self.mksetup("--package", package, "--out", out)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn("mksetup: the package %s fails its test, so no setup is written" % package,
                                  r.stderr)
                    self.assertIn("qzpack: ", r.stderr)  # the test's own message
                    self.assertEqual(os.listdir(self.path("setup")), ["setup.exe"] if earlier else [])
                    if earlier:
                        self.assertEqual(read(out), earlier)
                        os.remove(out)

    def test_a_sound_package_or_tree_is_embedded_as_it_is(self):
        package = self.path("good.pkf")
        self.ok("sections", package, self.make_tree())
        for source in [["--package", package], ["--tree", self.path("tree")]]:
            with self.subTest(source=source[0]):
                out = self.path("out%s.exe" % source[0])
                kept = self.path("kept%s.pkf" % source[0])
                r = self.mksetup(*source, "--out", out, "--keep-package", kept)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(read(out)[:2], b"MZ")
                self.assertIn(read(kept), read(out))
                self.assertEqual([r[1] for r in records(kept)], ["Bases", "Main"])
        self.assertEqual(read(self.path("kept--package.pkf")), read(package))
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith(".mksetup-")], [])

    def test_a_tree_with_a_link_gives_no_setup(self):
        tree = self.make_tree()
        os.symlink(self.write("outside/secret.txt", b"somebody else's"), self.path("tree/Main/secret.txt"))
        r = self.mksetup("--tree", tree, "--out", self.path("setup.exe"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("secret.txt: a link; no link is packed", r.stderr)
        self.assertFalse(os.path.exists(self.path("setup.exe")))


class Parallel(QzpackCase):
    """-j N shares the records out to threads; results must be those of one."""

    def many(self):
        files = []
        for i in range(12):
            data = os.urandom(1000 + i * 7000) if i % 2 else b"text %d\n" % i * (500 + i * 900)
            files.append(self.write("many/f%02d" % i, data, 1600000000_000000000 + i * 10**9))
        # Record 3 is large so that damage in record 9 can be met first.
        files[3] = self.write("many/f03", os.urandom(3 << 20), 1600000003_000000000)
        pkg = self.path("many.qz")
        self.ok("create", pkg, *files)
        return pkg, files

    def damage(self, pkg, name, offset, bit, out):
        data = bytearray(read(pkg))
        at = {n: a for a, n, _, _ in records(pkg)}[name]
        data[at + offset] ^= bit
        return self.write(out, bytes(data))

    def test_parallel_equals_serial(self):
        pkg, files = self.many()
        serial = self.ok("test", pkg).stdout
        for jobs in ["2", "5", "64"]:
            with self.subTest(jobs=jobs):
                self.assertEqual(self.ok("test", "-j", jobs, pkg).stdout, serial)
                out = self.path("out" + jobs)
                self.ok("extract", "-j" + jobs, pkg, out)
                self.assertEqual(sorted(os.listdir(out)), sorted(os.path.basename(f) for f in files))
                for f in files:
                    target = os.path.join(out, os.path.basename(f))
                    self.assertEqual(read(target), read(f))
                    self.assertEqual(os.stat(target).st_mtime_ns, os.stat(f).st_mtime_ns)
        tree = self.path("tree")
        for i, f in enumerate(files):
            self.write(os.path.join(tree, "s%d" % (i % 3), os.path.basename(f)), read(f))
        sections = self.path("sections.qz")
        self.ok("sections", sections, tree)
        self.assertIn("3 records and 12 nested records, all sound", self.ok("test", "-r", "-j", "3", sections).stdout)

    def test_first_damage_in_record_order(self):
        pkg, _ = self.many()
        late = self.damage(pkg, "f09", 512 + 2 + 10, 0x01, "late.qz")           # damage in f09 only
        both = self.damage(late, "f03", 512 + 2 + 10, 0x01, "both.qz")         # and in f03, which is big
        header = self.damage(both, "f06", 0, 0x01, "header.qz")               # and f06's header
        header_only = self.damage(pkg, "f06", 0, 0x01, "header_only.qz")
        f03, f09 = r"Wrong file \((.*/)?f03\) checksum", r"Wrong file \((.*/)?f09\) checksum"
        # extract reads every header before it writes: it meets a damaged one first.
        header_text = r"Wrong file format\[5\] \(" + re.escape(header) + r"\)"
        header_only_text = r"Wrong file format\[5\] \(" + re.escape(header_only) + r"\)"
        for what, bad, first, first_for_extract in [("one", late, f09, f09), ("two", both, f03, f03),
                                                    ("and a header", header, f03, header_text),
                                                    ("header only", header_only, header_only_text, header_only_text)]:
            for jobs in ["1", "3", "8"]:
                with self.subTest(damage=what, jobs=jobs):
                    r = self.run_tool("test", "-j", jobs, bad)
                    self.assertEqual(r.returncode, 1)
                    self.assertRegex(r.stderr, "^qzpack: " + first)
                    self.assertEqual(len(r.stderr.splitlines()), 1)
                    out = self.path("out-%s-%s" % (what, jobs))
                    os.mkdir(out)
                    r = self.run_tool("extract", "-j", jobs, bad, out)
                    self.assertEqual(r.returncode, 1)
                    self.assertRegex(r.stderr, "qzpack: " + first_for_extract)
                    self.assertEqual(os.listdir(out), [])


    def tree(self):
        """Three sections: small files many to a chunk, files over several chunks, raw and compressed."""
        for i in range(30):
            data = os.urandom(2000 + 300 * i) if i % 4 == 1 else b"row %d;" % i * (100 + 50 * i)
            self.write("tree/a/f%02d.txt" % i, data, 1600000000_000000000 + i)
        self.write("tree/b/big.bin", os.urandom(700000))
        self.write("tree/b/big.txt", b"".join(b"%08d\n" % i for i in range(90000)))
        self.write("tree/b/empty", b"")
        self.write("tree/c/last.txt", b"the last section\n" * 1000)
        return self.path("tree")

    def test_packing_gives_the_same_bytes_on_any_number_of_threads(self):
        tree = self.tree()
        files = [os.path.join(tree, s, n) for s in "abc" for n in sorted(os.listdir(os.path.join(tree, s)))]
        epoch = {"SOURCE_DATE_EPOCH": "1700000000"}
        for command, operand in [("create", files), ("sections", [tree])]:
            made = {}
            for jobs in [["-j", "1"], ["-j2"], ["-j", "8"], []]:  # none: one per processor
                pkg = self.path("%s%s.qz" % (command, "".join(jobs)))
                self.ok(command, *jobs, pkg, *operand, env=epoch)
                made[" ".join(jobs) or "default"] = read(pkg)
            with self.subTest(command=command):
                for jobs, data in made.items():
                    self.assertEqual(data, made["-j 1"], jobs)
                self.assertIn("all sound", self.ok("test", "-r", pkg).stdout)
        # A section's record carries the time its container was made, not its temporary file's.
        self.assertEqual({row[3] for row in self.listing(pkg)}, {utc(1700000000)})

    def test_a_file_failing_on_a_worker_fails_as_on_one_thread(self):
        tree = self.tree()
        unreadable = self.write("tree/b/middle.bin", os.urandom(50000))  # between big.txt and empty
        os.chmod(unreadable, 0)
        drop = None
        if os.geteuid() == 0:  # root reads it anyway: the tool runs as nobody
            os.chmod(self.dir, 0o777)
            drop = lambda: os.setuid(65534)  # noqa: E731
        pkg = self.path("p.qz")
        self.write("p.qz", b"an earlier package")
        for jobs in ["1", "2", "8"]:
            with self.subTest(jobs=jobs):
                r = self.run_tool("sections", "-j", jobs, pkg, tree, preexec_fn=drop)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "qzpack: Cannot open file %s as a plain file (13)\n" % unreadable)
                self.assertEqual(read(pkg), b"an earlier package")
                self.assertEqual(self.staging_left(self.dir), [])


class Links(QzpackCase):
    """-f replaces what stands at a record's place, a link too, and never writes through it."""

    def outside_file(self):
        target = self.write("outside/secret.txt", b"not the package's to change")
        os.chmod(target, 0o444)
        return target, os.stat(target)

    def assert_unchanged(self, target, before):
        st = os.stat(target)
        self.assertEqual(read(target), b"not the package's to change")
        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_mtime_ns), (stat.S_IMODE(before.st_mode), before.st_mtime_ns))

    def test_extract_f_replaces_links(self):
        pkg = self.path("p.qz")
        files = self.fixtures()
        self.ok("create", pkg, *files)
        target, before = self.outside_file()
        for jobs in [[], ["-j", "4"]]:
            with self.subTest(jobs=jobs):
                out = self.path("out%d" % len(jobs))
                os.mkdir(out)
                os.symlink(target, os.path.join(out, "a.txt"))                         # to a read-only file
                os.symlink(self.path("outside", "none"), os.path.join(out, "r.bin"))    # dangling
                self.ok("extract", "-f", *jobs, pkg, out)
                for f in files:
                    placed = os.path.join(out, os.path.basename(f))
                    self.assertFalse(os.path.islink(placed), placed)
                    self.assertEqual(read(placed), read(f))
                self.assert_unchanged(target, before)
                self.assertEqual(os.listdir(self.path("outside")), ["secret.txt"])

    def test_failed_extraction_leaves_link_targets_alone(self):
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        data = bytearray(read(pkg))
        data[[r[0] for r in records(pkg) if r[1] == "s.txt"][0] + 512 + 1] ^= 0x10  # the last record's first block
        bad = self.write("bad.qz", bytes(data))
        target, before = self.outside_file()
        for jobs in [[], ["-j", "4"]]:
            with self.subTest(jobs=jobs):
                out = self.path("out%d" % len(jobs))
                os.mkdir(out)
                os.symlink(target, os.path.join(out, "a.txt"))  # the first record: written, then taken back
                r = self.run_tool("extract", "-f", *jobs, bad, out)
                self.assertEqual(r.returncode, 1)
                self.assertIn("Wrong file format[6]", r.stderr)
                self.assert_unchanged(target, before)
                self.assertEqual(os.listdir(out), [])

    def test_a_directory_in_the_way_is_not_replaced(self):
        pkg = self.path("p.qz")
        self.ok("create", pkg, *self.fixtures())
        os.makedirs(self.path("out", "r.bin", "inside"))
        r = self.run_tool("extract", "-f", pkg, self.path("out"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("Cannot create file " + self.path("out", "r.bin"), r.stderr)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["r.bin"])
        self.assertEqual(os.listdir(self.path("out", "r.bin")), ["inside"])


# Windows opens a device for these, whatever the case and extension; the others are plain names.
DEVICE_NAMES = ["NUL", "con", "Aux.txt", "prn.log", "COM1", "com9.tar.gz", "LPT1", "lpt9.txt", "CONIN$",
                "conout$.ini", "com1 .log"]
NEAR_MISSES = ["console.txt", "com10", "nul_x", "lpt", "COM0", "auxiliary.txt", "conin", "lpt10.log", "xcom1"]


class DeviceNames(QzpackCase):
    def test_writers_refuse_device_names(self):
        for name in DEVICE_NAMES:
            with self.subTest(name=name):
                f = self.write(os.path.join("in", name), b"x")
                pkg = self.path("p.qz")
                r = self.run_tool("create", pkg, self.write("in/fine.txt", b"fine"), f)
                self.assertEqual(r.returncode, 1)
                self.assertIn(f + ": no record can have this name: a reserved device name of Windows", r.stderr)
                self.assertFalse(os.path.exists(pkg))
                self.write(os.path.join("tree", "sec", name), b"in a section")
                self.write(os.path.join("tree2", name, "a.txt"), b"a section named so")
                for tree in ["tree", "tree2"]:
                    r = self.run_tool("sections", pkg, self.path(tree))
                    self.assertEqual(r.returncode, 1, tree)
                    self.assertIn("reserved device name", r.stderr)
                    self.assertFalse(os.path.exists(pkg))
                shutil.rmtree(self.path("tree"))
                shutil.rmtree(self.path("tree2"))
                self.assertEqual(self.staging_left(self.dir), [])

    def test_near_misses_are_plain_names(self):
        files = [self.write(os.path.join("in", n), n.encode()) for n in NEAR_MISSES]
        pkg = self.path("p.qz")
        self.ok("create", pkg, *files)
        self.assertEqual([r[1] for r in records(pkg)], NEAR_MISSES)
        self.ok("extract", pkg, self.path("out"))
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(NEAR_MISSES))

    def test_readers_refuse_device_names(self):
        for name in ["COM1", "aux.txt", "conout$", "Lpt9.log"]:
            with self.subTest(name=name):
                pkg = self.write("dev.qz", container_bytes([record_bytes(b"a.txt", b"first"),
                                                            record_bytes(name.encode(), b"device")]))
                text = "Wrong file name in " + pkg
                for command in [["test"], ["test", "-j", "2"], ["list"]]:
                    r = self.run_tool(*command, pkg)
                    self.assertEqual(r.returncode, 1, command)
                    self.assertIn(text, r.stderr)
                for jobs in [[], ["-j", "2"]]:
                    out = self.path("out")
                    os.mkdir(out)
                    r = self.run_tool("extract", *jobs, pkg, out)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(text, r.stderr)
                    self.assertEqual(os.listdir(out), [])
                    os.rmdir(out)
                # Inside a section, -r finds it.
                outer = self.write("outer.qz", container_bytes([record_bytes(b"sec", read(pkg))]))
                self.assertIn("1 records, all sound", self.ok("test", outer).stdout)
                for command in [["test", "-r"], ["list", "-r"], ["test", "-r", "-j", "2"]]:
                    r = self.run_tool(*command, outer)
                    self.assertEqual(r.returncode, 1, command)
                    self.assertIn("Wrong file name in %s: sec" % outer, r.stderr)


def cp(text):
    return text.encode("cp1251")


class CaseDuplicates(QzpackCase):
    """Names that differ only in case (ASCII and Windows-1251 letters) are one file on Windows."""
    DUPLICATES = [(b"a.txt", b"A.TXT"), (cp("Сервер.ini"), cp("СЕРВЕР.INI")), (cp("ёлка.txt"), cp("ЁЛКА.txt")),
                  (cp("Ўзбек"), cp("ўЗБЕК")), (cp("Ґанок"), cp("ґанок"))]
    DISTINCT = [(b"a.txt", b"a.txt.bak"), (cp("е.txt"), cp("ё.txt")), (cp("и.txt"), cp("й.txt"))]

    def package(self, first, second):
        return self.write("dup.qz", container_bytes([record_bytes(b"other.bin", b"o" * 20000),
                                                     record_bytes(first, b"first"), record_bytes(second, b"second")]))

    def test_readers_refuse_the_second(self):
        for first, second in self.DUPLICATES:
            with self.subTest(second=second.decode("cp1251")):
                pkg = self.package(first, second)
                text = "Second file named %s in %s" % (second.decode("cp1251"), pkg)
                for command in [["test"], ["test", "-j", "3"], ["list"], ["test", "-r"], ["list", "-r"]]:
                    r = self.run_tool(*command, pkg, env=UTF8)
                    self.assertEqual(r.returncode, 1, command)
                    self.assertIn(text, r.stderr)
                    self.assertNotIn("sound", r.stdout)
                for jobs in [[], ["-j", "3"]]:
                    out = self.path("out")
                    os.mkdir(out)
                    r = self.run_tool("extract", *jobs, pkg, out, env=UTF8)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(text, r.stderr)
                    self.assertEqual(os.listdir(out), [])  # none written, or the first two taken back
                    os.rmdir(out)

    def test_distinct_names_pass(self):
        for first, second in self.DISTINCT:
            with self.subTest(second=second.decode("cp1251")):
                pkg = self.package(first, second)
                self.assertIn("3 records, all sound", self.ok("test", pkg, env=UTF8).stdout)
                out = self.path("out-" + second.decode("cp1251"))
                self.ok("extract", "-j", "2", pkg, out, env=UTF8)
                self.assertEqual(sorted(os.listdir(out)), sorted(["other.bin", first.decode("cp1251"),
                                                                  second.decode("cp1251")]))

    def test_inside_a_nested_container(self):
        section = container_bytes([record_bytes(b"a.txt", b"1"), record_bytes(b"A.txt", b"2")])
        pkg = self.write("p.qz", container_bytes([record_bytes(b"first", b"x"), record_bytes(b"sec", section)]))
        self.assertIn("2 records, all sound", self.ok("test", pkg).stdout)
        for command in [["test", "-r"], ["test", "-r", "-j", "2"], ["list", "-r"]]:
            r = self.run_tool(*command, pkg)
            self.assertEqual(r.returncode, 1, command)
            self.assertIn("Second file named A.txt in %s: sec: Windows ignores case, and a.txt comes before it" % pkg,
                          r.stderr)

    def test_writers_refuse_them(self):
        a = self.write("in/сервер.ini", b"1")
        b = self.write("in2/СЕРВЕР.INI", b"2")
        r = self.run_tool("create", self.path("p.qz"), a, b, env=UTF8)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b + ": Second file named СЕРВЕР.INI", r.stderr)
        self.assertFalse(os.path.exists(self.path("p.qz")))


class Names(QzpackCase):
    """Record names are Windows-1251; the tool converts them from and to the locale's encoding."""
    NAMES = ["Сервер.ini", "Отчёт №1.txt", "plain.txt"]

    def test_cyrillic_names_round_trip(self):
        for env in [{"LC_ALL": "C.UTF-8"}, {"LC_ALL": "ru_RU.UTF-8"}, {"LC_ALL": "C"}, {"LC_ALL": "POSIX"}]:
            with self.subTest(env=env):
                base = "t-" + env["LC_ALL"]
                files = [self.write(os.path.join(base, "in", n), b"data of %d" % i) for i, n in enumerate(self.NAMES)]
                pkg = self.path(base, "p.qz")
                self.ok("create", pkg, *files, env=env)
                raw = read(pkg)
                self.assertEqual([r[1] for r in records(pkg)], self.NAMES)  # read from the bytes as CP1251
                self.assertTrue(cp("Отчёт №1.txt") + b"\0" in raw)
                self.assertFalse("Сервер".encode() in raw)
                self.assertEqual([row[7] for row in self.listing(pkg, env=env)], self.NAMES)
                self.ok("test", pkg, env=env)
                out = self.path(base, "out")
                self.ok("extract", pkg, out, env=env)
                self.assertEqual(sorted(os.listdir(out)), sorted(self.NAMES))
                for i, n in enumerate(self.NAMES):
                    self.assertEqual(read(os.path.join(out, n)), b"data of %d" % i)
                # Sections: their names too.
                self.write(os.path.join(base, "tree", "Основной", "Ёлка.txt"), b"tree")
                sections = self.path(base, "s.qz")
                self.ok("sections", sections, self.path(base, "tree"), env=env)
                self.assertEqual([r[1] for r in records(sections)], ["Основной"])
                self.assertEqual([row[7] for row in self.listing("-r", sections, env=env)],
                                 ["Основной", "Основной/Ёлка.txt"])

    def test_names_without_a_cp1251_form_are_refused(self):
        f = self.write("in/Főtanúsítvány.crt", b"certificate")
        for command in [["create", self.path("p.qz"), self.write("in/ok.txt", b"ok"), f],
                        ["sections", self.path("p.qz"), self.path("in", "..")]]:
            with self.subTest(command=command[0]):
                r = self.run_tool(*command, env=UTF8)
                self.assertEqual(r.returncode, 1)
                self.assertIn("Főtanúsítvány.crt: the name has no Windows-1251 form", r.stderr)
                self.assertIn("ő, ú, í, á are not in Windows-1251", r.stderr)
                self.assertFalse(os.path.exists(self.path("p.qz")))
                self.assertEqual(self.staging_left(self.dir), [])

    def test_bytes_that_are_not_the_locales(self):
        f = os.path.join(os.fsencode(self.path("in")), b"caf\xe9.txt")  # Latin-1, not UTF-8
        os.makedirs(self.path("in"))
        with open(f, "wb") as out:
            out.write(b"x")
        for env in [UTF8, {"LC_ALL": "C"}]:
            r = subprocess.run([QZPACK, "create", self.path("p.qz"), f], capture_output=True,
                               env=dict(os.environ, TMPDIR=self.tmp, **env))
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"its bytes are not UTF-8", r.stderr)
            self.assertFalse(os.path.exists(self.path("p.qz")))

    def test_record_names_without_a_local_form(self):
        # 0x98 is the one byte Windows-1251 leaves unassigned.
        pkg = self.write("p.qz", container_bytes([record_bytes(b"a.txt", b"a"), record_bytes(b"x\x98.txt", b"x")]))
        self.assertEqual([row[7] for row in self.listing(pkg, env=UTF8)], ["a.txt", "x\\x98.txt"])
        self.ok("test", pkg, env=UTF8)
        for jobs in [[], ["-j", "2"]]:
            out = self.path("out")
            os.mkdir(out)
            r = self.run_tool("extract", *jobs, pkg, out, env=UTF8)
            self.assertEqual(r.returncode, 1)
            self.assertIn("record x\\x98.txt has no name in UTF-8", r.stderr)
            self.assertEqual(os.listdir(out), [])
            os.rmdir(out)


def no_large_files():
    # Any file the tool would write past 1 MiB kills it (SIGXFSZ): the 2 GiB must never reach a disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


class NestedStreaming(QzpackCase):
    """-r reads nested containers from their decoded blocks, writing nothing, at most 8 deep."""

    @classmethod
    def setUpClass(cls):
        if not MAKE_NESTED:
            raise unittest.SkipTest("needs make_nested (second argument or MAKE_NESTED)")
        cls.fixtures_dir = tempfile.mkdtemp(prefix="qzpack-nested-")
        cls.big, cls.damaged = (os.path.join(cls.fixtures_dir, n) for n in ["big.qz", "damaged.qz"])
        subprocess.run([MAKE_NESTED, "big", cls.big, cls.damaged], check=True)
        cls.deep = {}
        for levels in [8, 9, 6000]:
            cls.deep[levels] = os.path.join(cls.fixtures_dir, "deep%d.qz" % levels)
            subprocess.run([MAKE_NESTED, "deep", cls.deep[levels], str(levels)], check=True)
        cls.listed = sorted(os.listdir(cls.fixtures_dir))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.fixtures_dir)

    def walk(self, *args):
        """Runs the tool in an empty directory with file sizes limited; nothing may appear anywhere."""
        cwd = self.path("cwd")
        os.makedirs(cwd, exist_ok=True)
        r = self.run_tool(*args, cwd=cwd, preexec_fn=no_large_files)
        self.assertGreaterEqual(r.returncode, 0, f"{args} killed by signal {-r.returncode}")
        self.assertEqual(os.listdir(cwd), [])
        self.assertEqual(sorted(os.listdir(self.fixtures_dir)), self.listed)
        return r

    def test_two_gib_behind_thirteen_mb(self):
        self.assertLess(os.path.getsize(self.big), 14 << 20)
        r = self.walk("test", "-r", self.big)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(r.stdout, self.big + ": 1 records and 8 nested records, all sound\n")
        r = self.walk("list", "-r", self.big)
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = r.stdout.splitlines()[1:]
        self.assertEqual([row.split()[-1] for row in rows], ["big.qz"] + ["big.qz/zeros%d.bin" % i for i in range(1, 9)])
        self.assertEqual(int(rows[0].split()[0]), 256 + 8 * (512 + 16384 * 16386))

    def test_damage_deep_inside(self):
        r = self.walk("test", "-r", self.damaged)  # the outer record is sound: the inner one is named
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"^qzpack: Wrong file \(big\.qz/zeros8\.bin\) checksum  CC\(")

    def test_nesting_limit(self):
        r = self.walk("test", "-r", self.deep[8])
        self.assertEqual(r.stdout, self.deep[8] + ": 1 records and 7 nested records, all sound\n")
        self.assertEqual(len(self.walk("list", "-r", self.deep[8]).stdout.splitlines()), 1 + 8)
        chain = "/".join(["n.qz"] * 8)
        for levels in [9, 6000]:
            for command in [["test", "-r"], ["list", "-r"], ["test", "-r", "-j", "4"]]:
                with self.subTest(levels=levels, command=command):
                    r = self.walk(*command, self.deep[levels])
                    self.assertEqual(r.returncode, 1)
                    self.assertIn("qzpack: Container %s in %s is nested more than 8 levels deep"
                                  % (chain, self.deep[levels]), r.stderr)
            # Without -r the top record is what it is: sound.
            self.assertIn("1 records, all sound", self.walk("test", self.deep[levels]).stdout)
            self.assertEqual(len(self.walk("list", self.deep[levels]).stdout.splitlines()), 2)


class Usage(unittest.TestCase):
    def test_wrong_usage_exits_2(self):
        for args in [[], ["bogus"], ["list"], ["list", "-x", "p.qz"], ["list", "p.qz", "extra"], ["create", "p.qz"],
                     ["extract", "p.qz"], ["test", "--long", "p.qz"], ["create", "-r", "p.qz", "a"],
                     ["extract", "-r", "p.qz", "d"], ["sections", "p.qz"], ["test", "-f", "p.qz"],
                     ["test", "-j", "0", "p.qz"], ["test", "-j65", "p.qz"], ["test", "-jx", "p.qz"],
                     ["extract", "p.qz", "d", "-j"], ["list", "-j", "2", "p.qz"], ["create", "-j0", "p.qz", "a"],
                     ["sections", "-j", "65", "p.qz", "d"], ["create", "-f", "p.qz", "a"]]:
            with self.subTest(args=args):
                r = subprocess.run([QZPACK] + args, capture_output=True, text=True)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, "")
                self.assertIn("usage: qzpack", r.stderr)

    def test_help_exits_0(self):
        for args in [["--help"], ["-h"], ["list", "--help"], ["extract", "-h"]]:
            with self.subTest(args=args):
                r = subprocess.run([QZPACK] + args, capture_output=True, text=True)
                self.assertEqual(r.returncode, 0)
                self.assertIn("usage: qzpack", r.stdout)
                self.assertEqual(r.stderr, "")

    def test_unreadable_package_exits_1(self):
        with tempfile.NamedTemporaryFile() as f:
            f.write(b"not a package at all")
            f.flush()
            for command in ["list", "test"]:
                r = subprocess.run([QZPACK, command, f.name], capture_output=True, text=True)
                self.assertEqual(r.returncode, 1)
                self.assertIn("Wrong file format[7]", r.stderr)
            r = subprocess.run([QZPACK, "test", f.name + ".none"], capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn("Cannot open file", r.stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        QZPACK = sys.argv.pop(1)
    if len(sys.argv) > 1 and os.path.isfile(sys.argv[1]):  # else a test name
        MAKE_NESTED = sys.argv.pop(1)
    MAKE_NESTED = MAKE_NESTED and os.path.abspath(MAKE_NESTED)
    if not QZPACK:
        sys.exit("qzpack_test.py: give the qzpack program as the first argument or in QZPACK")
    QZPACK = os.path.abspath(QZPACK)
    unittest.main()
