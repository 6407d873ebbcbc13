"""The command-line switches on the real setup.exe: a refused switch ends the
run with 120 in the code box that names it (no window at all with -silent),
another installer's silent switch is refused with a word about -silent, and
-help shows the switches as the one window of its run (121). Neither gets as
far as the unpacking: no unpack directory is left, no wizard shows."""
import os
import unittest

import _path  # noqa: F401  (the testbench library)
from testbench import RUSSIAN, Scenario

CODE_CAPTION = "SETUP"
UNPACK_DIR = "C:\\$QZSRVS$.TMP"
LOGS = "C:\\windows\\QzSetup\\Logs"


def texts(boxes):
    return [(b.caption, b.text) for b in boxes]


class RefusedAndHelp(unittest.TestCase):
    """One machine for the English cases: each run ends at the start."""

    @classmethod
    def setUpClass(cls):
        scenario = Scenario("switches")
        cls.s = scenario.__enter__()
        cls.addClassCleanup(scenario.__exit__, None, None, None)

    def assert_nothing_went_further(self):
        self.assertIsNone(self.s.wizard_title)
        self.assertFalse(os.path.exists(self.s.host_path(UNPACK_DIR)))

    def test_unknown_switch_and_bad_value_in_the_code_box(self):
        for args, text in (
                (("-bogus",), "Unknown switch '-bogus'.\nThe switches: -help."),
                (("-services=maybe", "-ip"), "Wrong value in '-services=maybe': -services=yes|no."),
                (("-NI",), "Unknown switch '-NI': network installation is -ni, in small letters.")):
            with self.subTest(args=args):
                boxes, code = self.s.run_to_end(*args)
                self.assertEqual(texts(boxes), [(CODE_CAPTION, "Setup error 120\n" + text)])
                self.assertEqual(code, 120)
                self.assert_nothing_went_further()

    def test_refused_with_silent_shows_nothing(self):
        # -silent after the bad switch counts as well: the whole line is read first.
        for args in (("-silent", "-bogus"), ("-dir=relative\\dir", "-silent")):
            with self.subTest(args=args):
                boxes, code = self.s.run_to_end(*args)
                self.assertEqual(texts(boxes), [])
                self.assertEqual(code, 120)
                self.assert_nothing_went_further()

    def test_paths_that_name_another_place(self):
        # Refused at the start with the value and why: in the code box, or
        # with -silent in the log; the unpacking is never reached.
        trailing = "a name in it ends with a dot or a blank, which Windows drops"
        device = ("a name in it is a device's (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with an "
                  "extension)")
        for value, reason in ((r"C:\QZ\Server.", trailing), ("C:\\QZ \\Server", trailing),
                              (r"C:\NUL", device), (r"C:\QZ\aux.txt", device), (r"C:\COM1\QZ", device),
                              (r"C:\%WINDIR%\QZ", "it holds a '%', which is not replaced by an environment variable here"),
                              (r"C:\QZ\\Server", "it holds two backslashes in a row")):
            with self.subTest(value=value):
                boxes, code = self.s.run_to_end("-dir=" + value)
                self.assertEqual(texts(boxes), [(CODE_CAPTION, f"Setup error 120\nThe path in '-dir={value}' is "
                                                               f"refused: {reason}.")])
                self.assertEqual(code, 120)
                self.assert_nothing_went_further()
        for value in (r"CON\x", r"%WINDIR%\QZ", "C:QZ"):
            with self.subTest(value=value):
                logs = self.s.host_path(LOGS)
                before = set(os.listdir(logs)) if os.path.isdir(logs) else set()
                boxes, code = self.s.run_to_end("-silent", "-dir=" + value)
                self.assertEqual((texts(boxes), code), ([], 120))
                new = sorted(set(os.listdir(logs)) - before)
                self.assertEqual(len(new), 1, new)
                with open(os.path.join(logs, new[0]), encoding="utf-8") as f:
                    log = f.read()
                self.assertIn(f"The path in '-dir={value}' is no full path (", log)
                self.assert_nothing_went_further()

    def test_other_installers_silent_switches_name_ours(self):
        for switch in ("/S", "/verysilent", "/qn"):
            with self.subTest(switch=switch):
                boxes, code = self.s.run_to_end(switch)
                self.assertEqual(texts(boxes), [(CODE_CAPTION, "Setup error 120\n'" + switch +
                                                 "' is a switch of another installer: this setup runs without "
                                                 "windows with -silent.")])
                self.assertEqual(code, 120)
                self.assert_nothing_went_further()

    def test_help_is_the_one_window(self):
        boxes, code = self.s.run_to_end("-help")
        self.assertEqual(len(boxes), 1, texts(boxes))
        caption, text = texts(boxes)[0]
        self.assertEqual(caption, CODE_CAPTION)
        lines = text.split("\n")
        self.assertEqual(lines[0], "The switches of the setup (letter case does not count, except in -ni):")
        for line in ("-help, -?   this list", "-silent   no window at all; the questions take their answers",
                     "-dir=PATH   the installation directory", "-newer=yes|no|stop   overwrite installed files "
                     "that are newer"):
            self.assertIn(line, lines)
        self.assertEqual(code, 121)
        self.assert_nothing_went_further()


class RussianHelp(unittest.TestCase):
    def test_help_and_refusal_in_the_runs_language(self):
        with Scenario("switches-ru", lang=RUSSIAN) as s:
            boxes, code = s.run_to_end("-?")
            self.assertEqual(len(boxes), 1, texts(boxes))
            self.assertTrue(boxes[0].text.startswith("Ключи программы установки"), boxes[0].text)
            self.assertIn("-silent   без окон; на вопросы отвечают ключи ответов", boxes[0].text.split("\n"))
            self.assertEqual(code, 121)
            boxes, code = s.run_to_end("/S", "-en", "-?")  # -en after the refused switch still counts
            self.assertEqual(texts(boxes), [(CODE_CAPTION, "Setup error 120\n'/S' is a switch of another "
                                             "installer: this setup runs without windows with -silent.")])
            self.assertEqual(code, 120)


if __name__ == "__main__":
    unittest.main()
