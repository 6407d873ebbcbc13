"""Setups built by the product makers' kit, installed for real: the plan that
mksetup prints is what the sample's installation does (read back); a
description saved as UTF-8, converted by mksetup, installs its Russian texts
right from a signed setup; a second product, built from the documentation
alone (example-product/), is checked, installed and removed."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import MADE
from resource_ids import IDC_UNINSTALL
from tryout import links_below, read_machine, tryout
from wizard import NEXT, SAMPLE_TREE, Machine, Wizard, host, install, readback

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MKSETUP = os.path.join(TOP, "tools", "mksetup", "mksetup.py")
BIN_DIR = os.environ.get("QZ_BIN_DIR", os.path.join(TOP, "build", "bin"))
RUNTIME_FILES = {"qzsvc.log", "archive\\qzarc.log", "bin\\meteolog.log"}  # written by the running services
RECORD = {"velmserv.ini", "data\\main\\brimlet.ini", MADE.lower()}  # written or completed by the installation


def mksetup(*args):
    r = subprocess.run([sys.executable, MKSETUP, *args], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return r


class Kit(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qz-kit-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def plan(self, tree):
        path = os.path.join(self.dir, "plan.json")
        mksetup("--tree", tree, "--plan", "--plan-json", path)
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def assert_as_planned(self, configuration, report, lang):
        """Files with their sizes, services, registry value and shortcuts as the plan says."""
        installed = {f["path"].lower(): f["size"] for f in report["files"] if f["path"].lower() not in RUNTIME_FILES}
        planned = {f["path"].lower(): f["size"] for f in configuration["files"]}
        self.assertEqual(sorted(set(installed) - RECORD), sorted(set(planned) - RECORD))
        self.assertEqual({k: v for k, v in installed.items() if k not in RECORD},
                         {k: v for k, v in planned.items() if k not in RECORD})
        self.assertLessEqual(RECORD, set(installed))
        got = {s["name"]: (s["binary"], s["start"], s["dependencies"], s["type"], s["display"])
               for s in report["services"]}
        self.assertEqual(got, {s["name"]: (s["binary"], s["start"], s["dependencies"], s["type"], s["display"][lang])
                               for s in configuration["services"]})
        registry = configuration["registry"]
        self.assertEqual((report["registry"]["value"], report["registry"]["data"]),
                         (registry["value"], registry["data"] + "\\"))
        planned_links = [sc for sc in configuration["shortcuts"] if sc["path"][lang]]
        self.assertEqual(len(report["shortcuts"]), len(planned_links), report["shortcuts"])
        for sc in planned_links:
            tail = "\\" + sc["path"][lang].lower() + ".lnk"
            found = [l for l in report["shortcuts"] if l["path"].lower().endswith(tail)]
            self.assertEqual([(l["target"], l["arguments"], l["description"]) for l in found],
                             [(sc["target"], sc["arguments"], sc["description"][lang])], tail)

    def test_the_plan_is_what_the_sample_installs(self):
        plan = self.plan(SAMPLE_TREE)
        report = tryout(os.path.join(BIN_DIR, "sample-setup.exe"), "xp32", "en", name="kit-plan")
        self.assertEqual(report["exit"], 0, report["boxes"])
        self.assertEqual(report["install_dir"] + "\\", plan["configurations"][0]["install_dir"] + "\\")
        self.assert_as_planned(plan["configurations"][0], report, "en")

    def test_a_converted_utf8_description_installs_russian_texts_from_a_signed_setup(self):
        tree = os.path.join(self.dir, "tree")
        subprocess.run(["cp", "-a", SAMPLE_TREE, tree], check=True)
        ini = os.path.join(tree, "Main", "velmserv.ini")
        with open(ini, "rb") as f:
            text = f.read().decode("cp1251")
        with open(ini, "wb") as f:
            f.write(text.encode("utf-8"))
        cert, key = os.path.join(self.dir, "c.pem"), os.path.join(self.dir, "k.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Kit Test"], check=True, capture_output=True)
        setup = os.path.join(self.dir, "utf8-signed.exe")
        r = mksetup("--tree", tree, "--out", setup, "--sign", "--cert", cert, "--key", key)
        self.assertIn("UTF-8 text converted to Windows-1251", r.stderr)
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", setup], capture_output=True)
        self.assertEqual(verify.returncode, 0)
        report = tryout(setup, "xp32", "ru", name="kit-utf8-ru")
        self.assertEqual(report["exit"], 0, report["boxes"])
        self.assertEqual(sorted(s["display"] for s in report["services"]), ["Архив QZ", "Сбор данных QZ"])
        self.assertEqual(sorted(l["path"].split("\\")[-1] for l in report["shortcuts"]),
                         ["Прочти меня.lnk", "Сбор данных.lnk"])
        self.assertTrue(all("\\Сервер QZ\\" in l["path"] for l in report["shortcuts"]))
        self.assertEqual(sorted(l["description"] for l in report["shortcuts"]),
                         ["Программа службы сбора данных", "Сведения о выпуске"])

    def test_a_second_product_from_the_documentation(self):
        tree = os.path.join(self.dir, "tree")
        shutil.copytree(os.path.join(TOP, "example-product", "tree"), tree)
        shutil.copy(os.path.join(BIN_DIR, "qzsvc.exe"), os.path.join(tree, "Program", "meteolog.exe"))
        check = subprocess.run([sys.executable, MKSETUP, "--tree", tree, "--check"], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        # Its only warnings: the guide's shortcut and offers go with the optional manual.
        warnings = [line for line in check.stderr.splitlines() if ": warning: " in line]
        self.assertEqual(len(warnings), 3, check.stderr)
        for warning in warnings:
            self.assertIn("Manual\\guide.txt, which only the optional component Manual installs (au=1)", warning)
        setup = os.path.join(self.dir, "meteo-setup.exe")
        mksetup("--tree", tree, "--out", setup)
        plan = self.plan(tree)
        for template, lang, number in (("win7-64", "ru", 2),):
            with Machine(f"kit-second-{template}", template, lang) as s:
                shutil.copy(setup, os.path.join(s.qz_dir, "meteo-setup.exe"))
                exe = r"C:\qz\meteo-setup.exe"
                before = links_below(os.path.join(s.prefix, "drive_c"))
                pages, boxes, code = install(s, exe)
                self.assertEqual(code, 0, [b.text for b, _ in boxes])
                configuration = plan["configurations"][number]
                report = read_machine(s, configuration["install_dir"], before)
                self.assert_as_planned(configuration, report, lang)
                self.assertEqual([x["state"] for x in report["services"]], [4])  # started: sts=1, on demand
                # A second run finds it under its own registry value and removes it.
                w = Wizard(s, exe)
                welcome = w.page("welcome")
                self.assertTrue(welcome.visible(IDC_UNINSTALL))
                w.tick(IDC_UNINSTALL)
                w.press(NEXT)
                self.assertEqual(w.page("maintenance").name, "maintenance")
                w.press(NEXT)
                box = w.box(timeout=90)
                w.answer(box, "YES" if box.asks() else "OK")
                while True:
                    later, exit_code = w.end()
                    if not later:
                        break
                self.assertEqual(exit_code, 0)
                self.assertFalse(os.path.exists(host(s, configuration["install_dir"] + "\\Bin\\meteolog.exe")))
                self.assertEqual(readback(s, "service", "MeteoLogger")[0].get("code"), 1060)  # no such service
                self.assertEqual(readback(s, "regsz", r"Software\Tamrelco", "MeteoLoggerPath")[0].get("code"), 2)
                self.assertEqual(links_below(os.path.join(s.prefix, "drive_c")) - before, set())


class TryingASetup(unittest.TestCase):
    """scripts/try-setup.sh as a maker runs it: the words after "--" go to
    the setup, and an unattended run, which shows no destination page, is
    found through the registry value that the setup itself names."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qz-tryout-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_an_unattended_run_is_read_back_from_its_registry_value(self):
        tree = os.path.join(self.dir, "tree")
        shutil.copytree(SAMPLE_TREE, tree)
        ini = os.path.join(tree, "Main", "velmserv.ini")
        with open(ini, "rb") as f:
            text = f.read()
        assert b"RegBasePath=ServerPath" in text
        with open(ini, "wb") as f:  # a value name of its own, which no default gives
            f.write(text.replace(b"RegBasePath=ServerPath", b"RegBasePath=TryoutPath"))
        setup = os.path.join(self.dir, "tryout-product.exe")
        mksetup("--tree", tree, "--out", setup)
        report_file = os.path.join(self.dir, "report.json")
        r = subprocess.run(["bash", os.path.join(TOP, "scripts", "try-setup.sh"), setup, "--json", report_file,
                            "--", "-silent", r"-dir=C:\Plant\Tryout"], capture_output=True, text=True,
                           env=dict(os.environ, QZ_BIN_DIR=BIN_DIR), timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("setup exit code 0", r.stdout)
        self.assertIn("installation directory C:\\Plant\\Tryout\\\n", r.stdout)
        with open(report_file, encoding="utf-8") as f:
            report = json.load(f)
        self.assertEqual(report["pages"], [])
        self.assertEqual((report["registry"]["value"], report["registry"]["data"]),
                         ("TryoutPath", "C:\\Plant\\Tryout\\"))
        installed = {f["path"].lower() for f in report["files"]}
        self.assertLessEqual({"velmserv.ini", "qzsvc.exe", "archive\\qzarc.exe"}, installed)
        self.assertEqual(sorted(svc["name"] for svc in report["services"]), ["QzAcquisition", "QzArchive"])


if __name__ == "__main__":
    unittest.main()
