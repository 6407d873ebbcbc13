"""Start-up and exit of the real setup.exe: failure codes, their boxes and texts."""
import os
import unittest

import _path  # noqa: F401  (the testbench library)
from testbench import RUSSIAN, Scenario
from installation import MADE
from test_install import installed_files, sample_files
from test_planted import ERROR_CAPTION, REPORT, snapshot
from wizard import CANCELLED, SETUP, Machine, install

CODE_CAPTION = "SETUP"


def texts(boxes):
    return [(b.caption, b.text) for b in boxes]


class ScreenSize(unittest.TestCase):
    def test_too_low_screen_gives_101(self):
        with Scenario("screen-1024x599", screen=(1024, 599)) as s:
            boxes, code = s.run_to_end()
            self.assertEqual(texts(boxes), [
                ("ATTENTION!", "No enough screen resolution!\nYou should have at least 800x600 to run setup."),
                (CODE_CAPTION, "Setup error 101\n")])
            self.assertEqual(code, 101)

    def test_800x600_passes(self):
        with Scenario("screen-800x600", screen=(800, 600)) as s:
            boxes, code = s.run_to_end()
            self.assertEqual(texts(boxes), [])
            self.assertEqual(s.wizard_title, "QZ SCADA Server installation")
            self.assertEqual(code, CANCELLED)


class RunningEvent(unittest.TestCase):
    def test_event_held_elsewhere_gives_104_without_other_box(self):
        with Scenario("event-held") as s:
            self.assertTrue(s.cmd("holdevent", "QzServerSetupRunning")["ok"])
            boxes, code = s.run_to_end()
            self.assertEqual(texts(boxes), [(CODE_CAPTION, "Setup error 104\n")])
            self.assertEqual(code, 104)

    def test_second_setup_while_the_first_installs(self):
        # B starts once A has unpacked its package (A shows the destination
        # page) and is refused before it touches anything; A then installs.
        with Machine("two-setups") as s:
            unpack = s.host_path("C:\\$QZSRVS$.TMP")
            second = s.another_driver()
            seen = []

            def start_second(page):
                if page.name != "destination":
                    return
                before = snapshot(unpack)
                self.assertIn(os.path.join("Main", "velmserv.ini"), before)
                boxes, code = second.run_to_end(exe=SETUP)
                seen.append((texts(boxes), code, second.wizard_title))
                self.assertEqual(snapshot(unpack), before)
            pages, boxes, code = install(s, on_page=start_second)
            self.assertEqual(seen, [([(CODE_CAPTION, "Setup error 104\n")], 104, None)])
            self.assertEqual(code, 0, [b.text for b, _ in boxes])
            self.assertEqual(sorted(installed_files(s, "C:\\QZ\\Server\\")),
                             sorted(list(sample_files()) + [MADE, "qzsvc.log", "Archive\\qzarc.log"]))  # services ran
            self.assertFalse(os.path.exists(unpack))  # A removed its own at exit


class PreparationTool(unittest.TestCase):
    def test_missing_tool(self):
        with Scenario("instprep-missing") as s:
            boxes, code = s.run_to_end("-ip")
            self.assertEqual(texts(boxes), [(ERROR_CAPTION, "Cannot start INSTPREP (errno=2)!\n"),
                                            (CODE_CAPTION, "Setup error 108\n")])
            self.assertEqual(code, 108)

    def test_tool_exit_codes(self):
        with Scenario("instprep-codes") as s:
            s.place("instprep.exe")
            report = s.host_path(r"C:\qz\instprep.txt")
            boxes, code = s.run_to_end("-IP", env={"INSTPREP_EXIT": "3", "INSTPREP_REPORT": REPORT})
            self.assertEqual(texts(boxes), [(ERROR_CAPTION, "INSTPREP returned 3!\n"),
                                            (CODE_CAPTION, "Setup error 108\n")])
            self.assertEqual(code, 108)
            with open(report) as f:
                lines = f.read().splitlines()
            self.assertEqual(lines[0], "args instprep.exe -ni0 -sy1")
            # The tool ran while the unpack directory existed; it is gone after exit.
            self.assertIn(r"unpackdir C:\$QZSRVS$.TMP", lines)
            self.assertFalse(os.path.exists(s.host_path(r"C:\$QZSRVS$.TMP")))

            boxes, code = s.run_to_end("-ip", env={"INSTPREP_EXIT": "0"})
            self.assertEqual(texts(boxes), [])
            self.assertIsNotNone(s.wizard_title)
            self.assertEqual(code, CANCELLED)

            # A tool that ran and returned -1 is no tool that failed to start.
            boxes, code = s.run_to_end("-ip", env={"INSTPREP_EXIT": "-1"})
            self.assertEqual(texts(boxes), [(ERROR_CAPTION, "INSTPREP returned -1!\n"),
                                            (CODE_CAPTION, "Setup error 108\n")])
            self.assertEqual(code, 108)


class SampleSetup(unittest.TestCase):
    def test_start_up_with_the_real_payload(self):
        with Scenario("sample-setup") as s:
            s.place("sample-setup.exe")
            s.start(exe=r"C:\qz\sample-setup.exe")
            sheet = s.next_box()
            self.assertTrue(sheet.is_wizard())
            s.press(sheet, "CANCEL")  # before any work: nothing to report
            self.assertIsNone(s.next_box())
            self.assertEqual(s.wait_exit(), CANCELLED)
            s.start("-ip", exe=r"C:\qz\sample-setup.exe")
            box = s.next_box()
            self.assertEqual((box.caption, box.text), (ERROR_CAPTION, "Cannot start INSTPREP (errno=2)!\n"))
            s.press(box, "OK")
            self.assertEqual(s.next_box().text, "Setup error 108\n")


class AdminRights(unittest.TestCase):
    def test_windows7_elevated_token_reaches_the_wizard(self):
        # Wine's token reports its high integrity level (TokenIntegrityLevel)
        # but lists no label among its groups; the level counts. Wine gives
        # every process this token, so the refusal cannot be shown here.
        with Scenario("win7-rights", template="win7-64") as s:
            boxes, code = s.run_to_end()
            self.assertEqual(texts(boxes), [])
            self.assertEqual(s.wizard_title, "QZ SCADA Server installation")
            self.assertEqual(code, CANCELLED)


class Language(unittest.TestCase):
    def test_russian_locale_and_english_option(self):
        with Scenario("russian", lang=RUSSIAN) as s:
            boxes, code = s.run_to_end("-ip")
            self.assertEqual(texts(boxes), [("Ошибка при установке Сервер SCADA QZ.",
                                             "Cannot start INSTPREP (errno=2)!\n"),
                                            (CODE_CAPTION, "Ошибка программы установки 108")])
            self.assertEqual(code, 108)
            boxes, code = s.run_to_end("-ip", "-En")
            self.assertEqual(texts(boxes), [(ERROR_CAPTION, "Cannot start INSTPREP (errno=2)!\n"),
                                            (CODE_CAPTION, "Setup error 108\n")])


if __name__ == "__main__":
    unittest.main()
