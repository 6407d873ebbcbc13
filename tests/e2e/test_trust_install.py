"""What another user may have prepared at the destination before an
installation: a directory of his at the installation path with libraries in
it, and a link in it that leads the data directory out of the machine.

Wine keeps no owner and no access rule of its own: it reports the account
running the program as the owner of every file, and a DACL made from the
Unix mode (SYSTEM and that account in full, Everyone as the mode's "other"
bits say). So a directory that every Unix user may write is reported with
writing rights for Everyone, and that is the one kind of foreign directory
these scenarios can show; owners only Windows shows. A linked directory is
reported as a reparse point (see test_planted).

An installation that an earlier version left open to others (on Windows 6 it
inherited Modify for Authenticated Users from the drive root) is mended when
its record, the registry value and its services prove it the product's own:
here too the directory that every Unix user may write stands for it.
"""
import os
import subprocess
import unittest

import _path  # noqa: F401  (the testbench library and its wizard driver)
from installation import INSTALL_DIR, KEY, NOT_INSTALLED, SERVICE_QUERIES, VALUE
from test_planted import NOT_COMPARED, fill, snapshot
from test_unattended import log_names, named, read_log, run_logged
from wizard import SETUP, Machine, install, readback

PAIRS = {
    "error caption": ("Installation error (QZ SCADA Server 2.3).", "Ошибка при установке Сервер SCADA QZ 2.3."),
    "aborted": ("Installation will be aborted", "Установка ПО будет прервана!"),
    "linked": ("{} is a link or junction: the setup writes nothing through it!",
               "{} является ссылкой или точкой соединения: программа установки не пишет через неё!"),
    "open": ("The directory {} lets Everyone change it: the setup installs nothing there.",
             "Каталог {} доступен для изменения учётной записи Everyone: программа установки ничего туда не "
             "устанавливает."),
}
TEXTS = {lang: {key: value[i] for key, value in PAIRS.items()} for i, lang in enumerate(("en", "ru"))}
NOTES = {"Archive/notes.txt": b"the administrator's own notes"}
PLANTED = {"version.dll": b"MZ planted next to the programs", "Archive/planted.dll": b"MZ planted in Archive"}


def services(s):
    """Each service's state, or the error code that says it is not installed."""
    return [r.get("code", r.get("state")) for r in readback(s, *SERVICE_QUERIES)]


def machine_state(s, outside):
    """What an installation could touch: services, the registry value, drive C:
    (the installation directory apart from the testbench's folder) and a host folder."""
    drive_c = os.path.join(s.prefix, "drive_c")
    return {"services": services(s), "value": readback(s, "regsz", KEY, VALUE)[0],
            "drive c": snapshot(drive_c, NOT_COMPARED), "installation": snapshot(os.path.join(drive_c, "qz", "Server")),
            "outside": snapshot(outside)}


def plant(folder, files):
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


class PreparedDestination(unittest.TestCase):
    def refused(self, s, lang, outside, text):
        """Runs an installation that the target check must refuse: the error
        naming the place, the abort, 213, and a machine as before."""
        t = TEXTS[lang]
        before = machine_state(s, outside)
        pages, boxes, code = install(s)
        self.assertEqual([(b.caption, b.text) for b, _ in boxes],
                         [(t["error caption"], text), ("", t["aborted"])])
        self.assertEqual(code, 213)
        self.assertNotIn("finish", pages)
        self.assertEqual(machine_state(s, outside), before)

    def test_a_directory_of_another_user_with_libraries_in_it(self):
        for template, lang in [("xp32", "en"), ("win7-64", "ru")]:
            folder = INSTALL_DIR[template]
            with self.subTest(template=template, lang=lang), Machine(f"trust-prepared-{template}-{lang}", template,
                                                                      lang) as s:
                top = os.path.join(s.prefix, "drive_c", "qz", folder[6:-1])
                outside = os.path.join(s.root, "outside")
                fill(outside)
                plant(top, PLANTED)
                # Open to every user, as a user leaves the folder he made for others to find.
                os.chmod(top, 0o777)
                before = machine_state(s, outside)
                before["installation"] = snapshot(top)
                t = TEXTS[lang]
                pages, boxes, code = install(s)
                self.assertEqual([(b.caption, b.text) for b, _ in boxes],
                                 [(t["error caption"], t["open"].format(folder[:-1])), ("", t["aborted"])])
                self.assertEqual(code, 213)
                after = machine_state(s, outside)
                after["installation"] = snapshot(top)
                self.assertEqual(after, before)

                # Closed to others (as an administrator would leave it), the
                # directory is the administrators' and what is in it theirs:
                # the run installs into it and leaves the rest alone. (The
                # libraries go first: Wine's own libraries load a version.dll
                # beside the program, and the service would not start.)
                os.chmod(top, 0o755)
                for name in PLANTED:
                    os.remove(os.path.join(top, name))
                plant(top, NOTES)
                pages, boxes, code = install(s)
                self.assertEqual(([b.text for b, _ in boxes], code), ([], 0))
                self.assertEqual(services(s), [4, 4])
                for name in ("qzsvc.exe", "Archive/qzarc.exe", "Data/Main/brimlet.ini"):
                    self.assertTrue(os.path.isfile(os.path.join(top, name)), name)
                for name, data in NOTES.items():
                    with open(os.path.join(top, name), "rb") as f:
                        self.assertEqual(f.read(), data, name)

    def test_a_data_link_out_of_the_machine_is_refused_before_any_change(self):
        cases = [("fresh", "xp32", "en"), ("over an installation", "win7-64", "ru")]
        for label, template, lang in cases:
            folder = INSTALL_DIR[template]
            with self.subTest(label, template=template, lang=lang), Machine(f"trust-data-link-{template}-{lang}",
                                                                             template, lang) as s:
                top = os.path.join(s.prefix, "drive_c", "qz", folder[6:-1])
                outside = os.path.join(s.root, "outside")
                fill(outside)
                if label == "fresh":
                    os.makedirs(top)
                else:
                    pages, boxes, code = install(s)
                    self.assertEqual(code, 0)
                    self.assertEqual(services(s), [4, 4])
                    os.rename(os.path.join(top, "Data"), os.path.join(outside, "Data"))
                os.symlink(outside, os.path.join(top, "Data"))
                self.refused(s, lang, outside, TEXTS[lang]["linked"].format(folder + "Data"))
                if label == "fresh":
                    self.assertEqual(services(s), [NOT_INSTALLED] * 2)
                    self.assertEqual(readback(s, "regsz", KEY, VALUE)[0].get("code"), 2)


MEND_PAIRS = {
    "mended": ("The directory {} was open to other accounts; the setup has given it back to the administrators.\n"
               "These files in it are neither the product's nor the package's. The setup leaves them as they are; "
               "an administrator should look at them:",
               "Каталог {} был доступен другим учётным записям; программа установки вернула его администраторам.\n"
               "Эти файлы в нём не относятся ни к продукту, ни к пакету. Программа установки оставляет их как есть; "
               "их следует проверить администратору:"),
}
STRANGERS = {"notes.txt": b"left by someone", "Archive/strange.cfg": b"left beside the archive program"}


class OpenInstallation(unittest.TestCase):
    """An installation of ours whose directory others may write: refused while
    the proof is missing, mended once its record, the registry value and its
    services all name it, and the upgrade goes on; what lies there that neither
    the record nor the package knows is named and left alone."""

    def set_value(self, s, folder):
        subprocess.run(["wine", "reg", "add", "HKLM\\" + KEY, "/v", VALUE, "/d", folder, "/f"], env=s.env,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_proven_ours_is_mended_the_rest_refused(self):
        for template, lang in [("xp32", "en"), ("win7-64", "ru")]:
            folder = INSTALL_DIR[template]
            with self.subTest(template=template, lang=lang), Machine(f"trust-mend-{template}-{lang}", template,
                                                                      lang) as s:
                top = os.path.join(s.prefix, "drive_c", "qz", folder[6:-1])
                brimlet = os.path.join(top, "Data", "Main", "brimlet.ini")
                outside = os.path.join(s.root, "outside")
                fill(outside)
                pages, boxes, code = install(s)
                self.assertEqual(code, 0)
                plant(top, STRANGERS)
                os.chmod(top, 0o777)  # as the drive root's rule left it
                with open(brimlet, "rb") as f:
                    record = f.read()

                # Without the whole proof the directory is another's as before.
                refusal = TEXTS[lang]["open"].format(folder[:-1])
                for label in ("the value names another directory", "no data version in the record"):
                    if label.startswith("the value"):
                        self.set_value(s, "C:\\QZ\\Elsewhere")
                    else:
                        os.remove(brimlet)
                    before = machine_state(s, outside)
                    code, texts = run_logged(self, s, "-dir=" + folder[:-1])
                    self.assertEqual(code, 213, (label, texts))
                    self.assertTrue([t for t in texts if t.startswith("box: ") and refusal in t], (label, texts))
                    self.assertEqual(named(texts, "mend: "), [], label)
                    self.assertEqual(machine_state(s, outside), before, label)
                    self.assertEqual(os.stat(top).st_mode & 0o777, 0o777, label)
                    self.set_value(s, folder)
                    with open(brimlet, "wb") as f:
                        f.write(record)

                # Proven ours, the upgrade mends the directory, names what is not
                # ours and goes on to its end: through the wizard with a box; and
                # unattended after a run cut right after the mend, whose roll back
                # at the next start put the old rule back, into the log only.
                mended = MEND_PAIRS["mended"][0 if lang == "en" else 1].format(folder[:-1])
                logs = log_names(s)
                if template == "xp32":
                    def look(box):
                        s.screenshot("mended " + box.caption)
                        return None

                    pages, boxes, code = install(s, answers=look)
                    log = read_log(self, s, sorted(log_names(s) - logs)[-1])
                    told = [b.text for b, _ in boxes if not b.asks()]  # the question to stop the services apart
                else:
                    s.start("-silent", "-dir=" + folder[:-1], exe=SETUP,
                            env={"QZ_FAULT_POINT": "step:instMendTargets"})
                    self.assertEqual(s.wait_exit(), 99)
                    self.assertEqual(os.stat(top).st_mode & 0o002, 0)
                    self.assertTrue(s.cmd("setenv", "QZ_FAULT_POINT", "")["ok"])
                    code, log = run_logged(self, s, "-dir=" + folder[:-1])
                    back = "roll back: the owner and access rule of " + folder[:-1] + " are back as they were"
                    self.assertIn(back, log)
                    again = [i for i, x in enumerate(log) if x.startswith("mend: " + folder[:-1] + ": ")]
                    self.assertLess(log.index(back), again[0])
                    # The log writes a line break as \\n, which a path holds too: the
                    # box's line is found by its start, the files by their own lines.
                    told = [x for x in log if x.startswith("box: ") and mended.split("\n")[0] in x]
                self.assertEqual(code, 0, log)
                self.assertEqual(len(told), 1, (told, log))
                left = named(log, "mend: neither the product's nor the package's, left as it is: ")
                if template == "xp32":
                    self.assertTrue(told[0].startswith(mended), told[0])
                    self.assertEqual(told[0][len(mended):].split("\n")[1:], left)
                listed = left
                strangers = [folder + name.replace("/", "\\") for name in STRANGERS]
                self.assertEqual([x for x in listed if x in strangers], strangers, listed)
                for name in ("qzsvc.exe", "velmserv.ini", "Archive\\qzarc.exe", "Data\\Main\\brimlet.ini"):
                    self.assertNotIn(folder + name, listed)
                self.assertEqual(named(log, "mend: " + folder[:-1] + ": "),
                                 ["it let Everyone change it; now owned by Administrators under the protected "
                                  "directory rule"])
                self.assertEqual(os.stat(top).st_mode & 0o002, 0)  # others may no longer write
                self.assertEqual(services(s), [4, 4])
                for name, data in STRANGERS.items():
                    with open(os.path.join(top, name), "rb") as f:
                        self.assertEqual(f.read(), data, name)


if __name__ == "__main__":
    unittest.main()
