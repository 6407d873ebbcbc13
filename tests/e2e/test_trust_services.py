"""Services of other programs through the real sample setup under Wine: a
service of another program named by the installed record, or by the
description of a new installation, and a description whose service values
would put a program outside the installation. Each run is refused before its
first change; the other program's service keeps its configuration and state
(read back from the service manager inside the machine), the installation
stays as it was, and nothing else on drive C: changes.

The other program is the sample's service program registered from
C:\\Victim, outside the installation directory, with the system's own sc.exe
as an administrator would.
"""
import os
import subprocess
import time
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from resource_ids import IDC_DEST_DIR
from installation import FOLDER, KEY, NOT_INSTALLED, VALUE, rewrite_record
from test_planted import NOT_COMPARED, digest, snapshot
from test_uninstall import RUNNING, answer, finish, start_removal, state
from wizard import Machine, host, install, readback

VICTIM_DIR = "C:\\Victim\\"
TEXTS = {
    "en": {
        "removal refused": ("Uninstall", "The service {name} that the installation lists is not one of this "
                            "product's: its program is {program}.\nThe removal is refused; nothing has been removed."),
        "install refused": "The service {name} is not one of this product's: its program is {program}.\nThe "
                           "installation is refused; nothing has been changed.",
        "error caption": "Installation error (QZ SCADA Server 2.3).",
        "not in archive": "ERROR: File {file} not present in the archive!\n",
        "aborted": "Installation will be aborted",
    },
    "ru": {
        "install refused": "Служба {name} не относится к этому продукту: её программа {program}.\nУстановка "
                           "отклонена, ничего не изменено.",
        "error caption": "Ошибка при установке Сервер SCADA QZ 2.3.",
        "aborted": "Установка ПО будет прервана!",
    },
}


def other_service(s, name):
    """The sample's service program as C:\\Victim\\qzsvc.exe, registered as
    service NAME and started; returns its program's path."""
    os.makedirs(host(s, VICTIM_DIR), exist_ok=True)
    s.place("qzsvc.exe", directory="Victim")
    program = VICTIM_DIR + "qzsvc.exe"
    if not s.driver:  # the machine runs from the driver's start on
        s.start_wine()
    for args in (("create", name, "binpath=", program), ("start", name)):
        # Beside the window driver, as readback.exe is while the setup runs:
        # what sc.exe prints must not reach the driver's replies.
        subprocess.run(["wine", "sc.exe", *args], env=s.env, cwd=s.qz_dir, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    for _ in range(40):
        if readback(s, "service", name)[0].get("state") == 4:
            break
        time.sleep(0.25)
    return program


def drive_c(s, folder=FOLDER):
    """Drive C: apart from Windows' own folders (the other program's among
    it), the installation directory and the system's command interpreter,
    with contents."""
    cmd = digest(host(s, "C:\\windows\\system32\\cmd.exe"))
    # The testbench's own C:\qz, not compared on its own, holds the installation.
    return snapshot(os.path.join(s.prefix, "drive_c"), NOT_COMPARED), snapshot(host(s, folder)), cmd


def boxes_of(boxes):
    return [(b.caption, b.text) for b, _ in boxes]


class OtherProgramsServices(unittest.TestCase):
    def test_removal_refuses_a_listed_service_of_another_program(self):
        """The installed record names the other program's service: the
        removal is refused (212) before its first change."""
        t = TEXTS["en"]
        with Machine("trust-removal") as s:
            self.assertEqual(install(s)[2], 0)
            program = other_service(s, "VictimSvc")
            rewrite_record(s, b"[ISvcs]", b"[ISvcs]\r\nvictim=1", b"\r\n[Svc.victim]\r\nn=VictimSvc\r\n")
            before = state(s), readback(s, "service", "VictimSvc")[0], drive_c(s)
            self.assertEqual(before[0]["services"], [RUNNING, RUNNING])
            self.assertEqual((before[1]["binary"], before[1]["state"]), (program, 4))

            w = start_removal(self, s, "en", full=False)
            caption, message = t["removal refused"]
            answer(self, w, (caption, message.format(name="VictimSvc", program=program)), "OK")
            finish(self, w, "en", code=212)
            self.assertEqual((state(s), readback(s, "service", "VictimSvc")[0], drive_c(s)), before)

    def test_installation_refuses_a_service_of_another_program(self):
        """The description's service table names a service that another
        program registered: the installation is refused (213) before its
        first change, on Windows 7 in Russian."""
        t = TEXTS["ru"]
        with Machine("trust-install", "win7-64", "ru") as s:
            program = other_service(s, "QzAcquisition")
            before = readback(s, "service", "QzAcquisition", "regsz", KEY, VALUE)
            pages, boxes, code = install(s)
            self.assertEqual(boxes_of(boxes), [
                (t["error caption"], t["install refused"].format(name="QzAcquisition", program=program)),
                ("", t["aborted"])])
            self.assertEqual(code, 213)
            self.assertEqual(readback(s, "service", "QzAcquisition", "regsz", KEY, VALUE),
                             before)
            self.assertEqual(readback(s, "service", "QzArchive")[0].get("code"), NOT_INSTALLED)
            # Nothing was installed.
            folder = host(s, pages["destination"].text(IDC_DEST_DIR))
            self.assertEqual([entry for _, dirs, files in os.walk(folder) for entry in dirs + files], [])


class HostileServiceValues(unittest.TestCase):
    def test_program_outside_the_installation_fails_the_archive_check(self):
        """Over an installation whose services run, a description whose
        archive service climbs out to cmd.exe, and one whose quotes would add
        arguments: each fails the archive check (210) before its first change."""
        t = TEXTS["en"]
        with Machine("trust-values") as s:
            self.assertEqual(install(s)[2], 0)
            before = state(s), drive_c(s)
            self.assertEqual(before[0]["services"], [RUNNING, RUNNING])
            for fixture, file in (("hostile-ap.exe", "..\\..\\..\\windows\\system32\\cmd.exe"),
                                  ("hostile-bin.exe", 'Archive\\qzarc.exe" /evil-arg "x')):
                with self.subTest(fixture):
                    pages, boxes, code = install(s, exe=s.place_fixture(fixture))
                    self.assertEqual(boxes_of(boxes), [(t["error caption"], t["not in archive"].format(file=file)),
                                                       ("", t["aborted"])])
                    self.assertEqual(code, 210)
                    self.assertEqual((state(s), drive_c(s)), before)


if __name__ == "__main__":
    unittest.main()
