"""Setups built by mksetup: the same inputs give the same bytes wherever they
are built, signed or not; a signature made with a throw-away certificate
verifies with osslsigncode; the identity resources carry the description's
names and registry value."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MKSETUP = os.path.join(TOP, "tools", "mksetup", "mksetup.py")
KIT = os.path.join(TOP, "build", "kit")
QZPACK = os.path.join(TOP, "build-native", "bin", "qzpack")
TREE = os.path.join(TOP, "build", "sample", "tree")  # the sample with its built programs


def read(path):
    with open(path, "rb") as f:
        return f.read()


def record_times(package):
    """{SECTION/NAME or SECTION: last-write time in UTC as qzpack lists it} of every record."""
    lines = subprocess.run([QZPACK, "list", "-r", package], check=True, capture_output=True,
                           text=True).stdout.splitlines()[1:]
    return {line.split(None, 8)[8]: " ".join(line.split()[3:5]) for line in lines}


def utc(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def touch_all(top, seconds):
    for root, _, files in os.walk(top):
        for name in files:
            os.utime(os.path.join(root, name), (seconds, seconds))


def certificate(directory):
    """A throw-away signing certificate and its key, made now."""
    cert, key = os.path.join(directory, "maker.pem"), os.path.join(directory, "maker.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Sample Product Maker", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    return cert, key


class Build(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(KIT, "kit.txt")) or not os.path.isdir(TREE):
            raise unittest.SkipTest("needs the kit and the sample tree of scripts/build.sh")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksetup-build-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def mksetup(self, *args, cwd=None, env=None):
        r = subprocess.run([sys.executable, MKSETUP, "--quiet", *args], capture_output=True, text=True, cwd=cwd,
                           env=dict(os.environ, **(env or {})))
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def copy_tree(self, name):
        """The sample tree in a place of its own, its files' times kept (cp -a)."""
        place = os.path.join(self.dir, name)
        os.makedirs(place)
        subprocess.run(["cp", "-a", TREE, os.path.join(place, "tree")], check=True)
        return place

    def test_two_builds_in_different_places_are_byte_identical(self):
        cert, key = certificate(self.dir)
        first, second = self.copy_tree("one"), self.copy_tree("two/deeper")
        for signed in ([], ["--sign", "--cert", cert, "--key", key]):
            with self.subTest(signed=bool(signed)):
                outs = []
                for place, temp in ((first, "/tmp"), (second, self.dir)):
                    out = os.path.join(place, "setup.exe")
                    self.mksetup("--tree", "tree", "--out", out, *signed, cwd=place, env={"TMPDIR": temp})
                    outs.append(out)
                self.assertEqual(read(outs[0]), read(outs[1]))
        # Another record time gives another setup: the times are the tree's, not the build's.
        later = os.path.join(second, "tree", "Docs", "manual.txt")
        os.utime(later, (os.stat(later).st_atime, os.stat(later).st_mtime + 2))
        self.mksetup("--tree", "tree", "--out", "other.exe", cwd=second)
        self.assertNotEqual(read(os.path.join(second, "other.exe")), read(os.path.join(first, "setup.exe")))

    def test_container_times_are_the_trees_or_source_date_epoch(self):
        place = self.copy_tree("epoch")
        newest = max(int(os.stat(os.path.join(r, f)).st_mtime) for r, _, fs in os.walk(os.path.join(place, "tree"))
                     for f in fs)
        for epoch in (None, 1700000000):
            with self.subTest(epoch=epoch):
                package = os.path.join(place, "kept.pkf")
                self.mksetup("--tree", "tree", "--out", "setup.exe", "--keep-package", package, cwd=place,
                             env={"SOURCE_DATE_EPOCH": str(epoch)} if epoch else {})
                when = int.from_bytes(read(package)[8:16], "little") // 10**7 - 11644473600
                self.assertEqual(when, epoch or newest)

    def test_fresh_checkouts_with_source_date_epoch_build_the_same_bytes(self):
        """Copies with new and different file times, as two checkouts have; one
        file older than the epoch in both."""
        epoch, older = 1700000000, 1600000000
        outs = []
        for name, fresh in (("one", 1800000000), ("two", 1900000321)):
            place = os.path.join(self.dir, name)
            os.makedirs(place)
            subprocess.run(["cp", "-r", TREE, os.path.join(place, "tree")], check=True)
            touch_all(os.path.join(place, "tree"), fresh)
            os.utime(os.path.join(place, "tree", "Main", "readme.txt"), (older, older))
            out, package = os.path.join(place, "setup.exe"), os.path.join(place, "kept.pkf")
            self.mksetup("--tree", "tree", "--out", out, "--keep-package", package, cwd=place,
                         env={"SOURCE_DATE_EPOCH": str(epoch)})
            outs.append(out)
            times = record_times(package)
            self.assertEqual(times.pop("Main/readme.txt"), utc(older))
            self.assertEqual(set(times.values()), {utc(epoch)})
        self.assertEqual(read(outs[0]), read(outs[1]))

    def test_without_source_date_epoch_the_records_keep_the_trees_times(self):
        place = self.copy_tree("kept")
        tree = os.path.join(place, "tree")
        package = os.path.join(place, "kept.pkf")
        self.mksetup("--tree", "tree", "--out", "setup.exe", "--keep-package", package, cwd=place)
        times = record_times(package)
        files = {f"{section}/{name}": os.stat(os.path.join(tree, section, name)).st_mtime_ns // 10**9
                 for section in os.listdir(tree) for name in os.listdir(os.path.join(tree, section))}
        self.assertEqual({name: times[name] for name in files}, {name: utc(t) for name, t in files.items()})
        for section in os.listdir(tree):
            newest = max(t for name, t in files.items() if name.startswith(section + "/"))
            self.assertEqual(times[section], utc(newest), section)

    def test_a_source_date_epoch_that_is_no_number_is_refused(self):
        out = os.path.join(self.dir, "setup.exe")
        for odd in ("soon", "-5", "1700000000.0", "17e8"):
            for mode in (["--check"], ["--out", out]):
                with self.subTest(odd=odd, mode=mode[0]):
                    r = subprocess.run([sys.executable, MKSETUP, "--tree", TREE, *mode], capture_output=True,
                                       text=True, env=dict(os.environ, SOURCE_DATE_EPOCH=odd))
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(f"mksetup: SOURCE_DATE_EPOCH={odd} is not a whole number of seconds since 1970",
                                  r.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_a_signed_setup_verifies(self):
        cert, key = certificate(self.dir)
        out = os.path.join(self.dir, "signed.exe")
        r = self.mksetup("--tree", TREE, "--out", out, "--sign", "--cert", cert, "--key", key)
        self.assertIn("signed", r.stdout)
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", out], capture_output=True,
                                text=True)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn("Signature verification: ok", verify.stdout)
        self.assertIn("Sample Product Maker", verify.stdout)
        # A changed byte breaks it.
        data = bytearray(read(out))
        data[len(data) // 2] ^= 1
        with open(out, "wb") as f:
            f.write(data)
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", out], capture_output=True)
        self.assertNotEqual(verify.returncode, 0)

    def test_the_identity_comes_from_the_description(self):
        place = self.copy_tree("identity")
        ini = os.path.join(place, "tree", "Main", "velmserv.ini")
        text = read(ini).replace(b"RegBasePath=ServerPath", b"RegBasePath=PlantServerPath")
        with open(ini, "wb") as f:
            f.write(text)
        out = os.path.join(place, "setup.exe")
        self.mksetup("--tree", "tree", "--out", out, "--trademark", "1", cwd=place)
        data = read(out)
        for text in ("PlantServerPath", "Plant Server", "Plant Control Server 2.3", "Сервер завода"):
            self.assertIn(text.encode("cp1251") + b"\0", data, text)
        self.assertNotIn(b"QZ SCADA Server 2.3\0", data)


if __name__ == "__main__":
    unittest.main()
