"""What the log of a run of the real sample setup tells an administrator who
reads it later: its head (which program ran, its SHA-256 and signature, the
machine, the account, the free space of the target), a failed step's error
with the system's text for it, and the summary on its last line; and a
"-log=" that names what is there already, refused before any change (120)
with the file left as it was and the run's log in the default place.
"""
import hashlib
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, SERVICES
from resource_ids import setup_constant
from test_install import SETUP_LOGS, sample_files
from test_unattended import log_names, named, read_log, run_unattended
from wizard import SETUP, Machine, computer, host

REFUSED = setup_constant("SETUP_EXIT_SWITCH_REFUSED")
WITH_ERRORS = setup_constant("SETUP_EXIT_INSTALLED_WITH_ERRORS")
SUMMARY = re.compile(r"exit: code (-?\d+) \((.+)\) \| ([a-z ]+): (\d+) files copied, (\d+) files removed, "
                     r"(\d+) services created, (\d+) services removed, (\d+) questions$")


def logged_run(test, s, *args):
    """run_unattended, then the run's one new log in the default place: (code, its lines)."""
    before = log_names(s)
    code = run_unattended(test, s, *args)
    new = sorted(log_names(s) - before)
    test.assertEqual(len(new), 1, new)
    return code, read_log(test, s, new[0])


def summary(test, texts, code):
    """The last line's parts: (meaning, what was done, counts) for the run's code."""
    m = SUMMARY.match(texts[-1])
    test.assertTrue(m, texts[-1])
    test.assertEqual(int(m.group(1)), code, texts[-1])
    return m.group(2), m.group(3), [int(x) for x in m.groups()[3:]]


def content(path):
    with open(path, "rb") as f:
        return f.read()


def one(test, texts, prefix):
    found = named(texts, prefix)
    test.assertEqual(len(found), 1, (prefix, found))
    return found[0]


class LogHeadAndSummary(unittest.TestCase):
    """An installation's log read back: the head names the program, its
    SHA-256 as the host computes it, "not signed" (the builds here are not),
    the machine, the account and the target's free space; the last line sums
    up. A run whose services cannot start (-nc: no program was copied) logs
    the service's error with the system's text and ends 215, installed."""

    def test_installation_log(self):
        with Machine("log-install", "xp32", "en") as s:
            folder = INSTALL_DIR["xp32"]
            code, texts = logged_run(self, s)
            self.assertEqual(code, 0)
            self.assertEqual(one(self, texts, "setup: program "), SETUP)
            with open(host(s, SETUP), "rb") as f:
                self.assertEqual(one(self, texts, "setup: SHA-256 "), hashlib.sha256(f.read()).hexdigest())
            self.assertEqual(one(self, texts, "setup: signature: "), "not signed")
            self.assertEqual(one(self, texts, "machine: "), computer(s))
            self.assertEqual(one(self, texts, "account: "), computer(s) + "\\" + pwd.getpwuid(os.getuid()).pw_name)
            self.assertEqual(one(self, texts, "language: "), "English (ANSI code page 1252)")
            self.assertRegex(one(self, texts, "windows: "), r"^5\.1 build 2600\b")
            # The head comes before any step that looks at the machine.
            self.assertLess(texts.index("setup: signature: not signed"), texts.index("startup: acceptSwitches: ok (1)"))
            space = re.fullmatch(r"(.+), free space on C:\\: (\d+) MB of (\d+) MB", one(self, texts, "target: "))
            self.assertTrue(space, texts)
            self.assertEqual(space.group(1), folder)
            disk = shutil.disk_usage(host(s, "C:\\"))
            # The disk is shared with other runs: what is free moves meanwhile.
            self.assertEqual(int(space.group(3)), disk.total >> 20)
            self.assertLess(abs(int(space.group(2)) - (disk.free >> 20)), disk.total >> 24, space.group(2))
            meaning, done, counts = summary(self, texts, code)
            self.assertEqual((meaning, done), ("done: installed, upgraded or removed", "installed"))
            self.assertEqual(counts, [len(sample_files()), 0, len(SERVICES), 0, len(named(texts, "question: "))])
            self.assertEqual(len(named(texts, "file: written ")), len(sample_files()))
            self.assertGreater(counts[4], 0)
            # The verification of it says so, and changes nothing.
            code, texts = logged_run(self, s, "-verify")
            self.assertEqual(code, 0)
            self.assertEqual(summary(self, texts, code)[1:], ("verified", [0, 0, 0, 0, 0]))

    def test_failed_step_names_the_system_text(self):
        with Machine("log-failed-step", "xp32", "en") as s:
            os.makedirs(host(s, "C:\\TEMP"))
            code, texts = logged_run(self, s, "-nc")
            self.assertEqual(code, WITH_ERRORS)
            for name in SERVICES:
                box = [x for x in texts if f"Cannot start service '{name}' (2)!" in x]
                self.assertEqual(len(box), 1, (name, box))
                self.assertRegex(box[0], r" \| answer: OK \(policy\) \| error 2 \([^()]*\w[^()]*\)$")
            meaning, done, counts = summary(self, texts, code)
            self.assertEqual((meaning, done), ("installed, with errors: a step failed and the run went on", "installed"))
            self.assertEqual(counts[2], len(SERVICES))


class SignedSetup(unittest.TestCase):
    """The head names the signer of a signed setup (a throw-away certificate,
    which no machine trusts), and its digest; a signed file changed after
    signing is not trusted. Both runs only show the help (-silent -help), so
    they change nothing."""

    def test_signer_named(self):
        with Machine("log-signed", "xp32", "en") as s, tempfile.TemporaryDirectory() as work:
            cert, key = os.path.join(work, "c.pem"), os.path.join(work, "k.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                            "-days", "2", "-subj", "/CN=QZ Log Test Signer", "-addext",
                            "extendedKeyUsage=codeSigning"], check=True, capture_output=True)
            signed = host(s, r"C:\qz\signed-setup.exe")
            subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-in",
                            host(s, SETUP), "-out", signed], check=True, capture_output=True)
            with open(signed, "rb") as f:
                data = bytearray(f.read())
            changed = host(s, r"C:\qz\changed-setup.exe")
            data[len(data) // 2] ^= 0xFF  # inside the package, which -help does not unpack
            with open(changed, "wb") as f:
                f.write(data)
            # Wine trusts a certificate that signed itself; Windows names its root as not trusted.
            for exe, told in ((signed, r"signed by QZ Log Test Signer(, not trusted: error 0x[0-9A-F]{8}\b.*)?$"),
                              (changed, r"signed by QZ Log Test Signer, not trusted: error 0x[0-9A-F]{8}\b.*")):
                with self.subTest(exe=os.path.basename(exe)):
                    before = log_names(s)
                    code = run_unattended(self, s, "-help", exe="C:\\qz\\" + os.path.basename(exe))
                    self.assertEqual(code, setup_constant("SETUP_EXIT_HELP_SHOWN"))
                    new = sorted(log_names(s) - before)
                    texts = read_log(self, s, new[0])
                    self.assertRegex(one(self, texts, "setup: signature: "), told)
                    with open(exe, "rb") as f:
                        self.assertEqual(one(self, texts, "setup: SHA-256 "), hashlib.sha256(f.read()).hexdigest())


class LogNamedThere(unittest.TestCase):
    """-log= naming a file, a directory or a link (one that leads nowhere too)
    that is there: 120 before anything is looked at, what is there stays as it
    was, and the run's log, with the refusal and the summary, is in the
    default place."""

    def test_refused_with_120_and_left_as_it_was(self):
        with Machine("log-named-there", "xp32", "en") as s:
            qz = host(s, "C:\\qz")
            with open(os.path.join(qz, "old.log"), "wb") as f:
                f.write(b"an old log\r\n")
            os.makedirs(os.path.join(qz, "logs"))
            os.symlink(os.path.join(qz, "old.log"), os.path.join(qz, "linked.log"))
            dangling = SETUP_LOGS + "\\dangling.log"
            for path in (r"C:\qz\old.log", r"C:\qz\logs", r"C:\qz\linked.log", dangling):
                with self.subTest(path=path):
                    if path == dangling:
                        # A link that leads nowhere shows only when the file is created,
                        # in a directory that the log may be written into: the logs' own,
                        # made by the runs before.
                        os.symlink("/nonexistent/qz-log-target", host(s, dangling))
                    before = sorted(os.listdir(qz)), content(os.path.join(qz, "old.log"))
                    code, texts = logged_run(self, s, "-log=" + path)
                    self.assertEqual(code, REFUSED)
                    self.assertEqual((sorted(os.listdir(qz)), content(os.path.join(qz, "old.log"))), before)
                    if path == dangling:
                        self.assertEqual(os.readlink(host(s, dangling)), "/nonexistent/qz-log-target")
                    told = f"What '-log={path}' names is there already: the log is written into a new file " \
                           "only; this run's log is in the default place."
                    self.assertIn(f"Setup error {REFUSED}\\n{told}", texts)
                    self.assertEqual(one(self, texts, "setup: signature: "), "not signed")
                    meaning, done, counts = summary(self, texts, code)
                    self.assertEqual((meaning, done, counts), ("a switch was refused; nothing was done", "nothing",
                                                               [0, 0, 0, 0, 0]))
            self.assertFalse(os.path.exists(host(s, INSTALL_DIR["xp32"])))


if __name__ == "__main__":
    unittest.main()
