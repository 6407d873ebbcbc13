"""The temporary unpack directory: on the fixed disk with the most free space,
made anew (what was there goes first), and removed at exit whatever the outcome."""
import os
import re
import subprocess
import unittest

import _path  # noqa: F401  (the testbench library)
from testbench import BIN_DIR, Scenario
from test_planted import ERROR_CAPTION, REPORT, snapshot
from test_unattended import run_logged
from wizard import CANCEL, CANCELLED, NEXT, SETUP, Machine, Wizard, computer, shared_machine



def unpack_dirs_seen(s):
    with open(s.host_path(REPORT)) as f:
        return [line.split(" ", 1)[1] for line in f.read().splitlines() if line.startswith("unpackdir ")]


class DriveChoice(unittest.TestCase):
    def test_largest_disk_wins_and_first_of_equal(self):
        # C: about 400 MB free; D: and E: 2 GB each; F: 128 MB; G: a large "CD-ROM".
        with Scenario("drives-largest", c_drive_mb=1024) as s:
            sizes = {"d": 2048, "e": 2048, "f": 128, "g": 4096}
            for letter, mb in sizes.items():
                s.set_drive(letter, s.mount_tmpfs(os.path.join(s.root, "disk-" + letter), mb))
            s.set_drive_type("g", "cdrom")
            s.place("instprep.exe")
            boxes, code = s.run_to_end("-ip", env={"INSTPREP_REPORT": REPORT})
            self.assertEqual(boxes, [])
            self.assertEqual(code, CANCELLED)
            self.assertEqual(unpack_dirs_seen(s), [r"D:\$QZSRVS$.TMP"])
            self.assertEqual(os.listdir(os.path.join(s.root, "disk-d")), [])

    def test_existing_directory_is_made_anew_then_removed(self):
        with Scenario("drives-existing", c_drive_mb=1024) as s:
            disk = s.mount_tmpfs(os.path.join(s.root, "disk-d"), 2048)
            s.set_drive("d", disk)
            leftover = os.path.join(disk, "$QZSRVS$.TMP", "old", "server.pkf")
            os.makedirs(os.path.dirname(leftover))
            open(leftover, "w").close()
            os.chmod(leftover, 0o444)
            s.place("instprep.exe")
            boxes, code = s.run_to_end("-ip", env={"INSTPREP_REPORT": REPORT})
            self.assertEqual((boxes, code), ([], CANCELLED))
            self.assertEqual(unpack_dirs_seen(s), [r"D:\$QZSRVS$.TMP"])
            with open(s.host_path(REPORT)) as f:
                self.assertNotIn("entry old", f.read().splitlines())  # the tool saw an empty directory
            self.assertEqual(os.listdir(disk), [])

    def test_places_left_on_other_disks_go_unless_held(self):
        # A cut run left its places on D:, which had the most free space
        # then; now C: has more. The run unpacks on C: and removes D:'s
        # places too, but not one whose lock another run holds.
        with Scenario("drives-left", c_drive_mb=1024) as s:
            disk = s.mount_tmpfs(os.path.join(s.root, "disk-d"), 256)
            s.set_drive("d", disk)
            for name in ("$QZSRVS$.TMP", "$QZSRVS$1.TMP", "$QZSRVS$3.TMP"):
                os.makedirs(os.path.join(disk, name, "Main"))
                open(os.path.join(disk, name, "Main", "velmserv.ini"), "w").close()
            self.assertTrue(s.cmd("holdevent", "Global\\QzServerSetupUnpackDirD1")["ok"])  # the slot's lock taken
            s.place("instprep.exe")
            boxes, code = s.run_to_end("-ip", env={"INSTPREP_REPORT": REPORT})
            self.assertEqual((boxes, code), ([], CANCELLED))
            self.assertEqual(unpack_dirs_seen(s), [r"C:\$QZSRVS$.TMP"])
            self.assertEqual(os.listdir(disk), ["$QZSRVS$1.TMP"])
            self.assertEqual(os.listdir(os.path.join(disk, "$QZSRVS$1.TMP", "Main")), ["velmserv.ini"])

    def test_no_fixed_disk_with_free_space_gives_106(self):
        with Scenario("drives-none", c_drive_mb=1024) as s:
            full = s.mount_tmpfs(os.path.join(s.root, "disk-d"), 1)
            subprocess.run(["dd", "if=/dev/zero", "of=" + os.path.join(full, "fill"), "bs=64k"],
                           stderr=subprocess.DEVNULL)
            s.set_drive("d", full)
            s.set_drive_type("c", "cdrom")
            boxes, code = s.run_to_end()
            self.assertEqual([(b.caption, b.text) for b in boxes], [
                (ERROR_CAPTION, "No fixed disks present on this computer!"),
                ("SETUP", "Setup error 106\n")])
            self.assertEqual(code, 106)


class FullDisk(unittest.TestCase):
    def test_full_disk_during_unpacking_names_the_file_and_the_code(self):
        # The only fixed disk has room for the unpack directory but not for
        # the package, or for the package but not for its sections: the
        # write that fails names its file and the code the file system gave.
        # The room left is no whole number of the writes' pieces, so that
        # the last write is taken in part and reported as done.
        package = os.path.getsize(os.path.join(BIN_DIR, "sample-setup.pkf"))
        written = r"Error writing file D:\\\$QZSRVS\$\.TMP\\server\.pkf \((\d+)\)!"
        extracted = (r"Error extracting section files to D:\\\$QZSRVS\$\.TMP,\\ncheck space on destination drive"
                     r"\\n\[Cannot write file D:\\\$QZSRVS\$\.TMP\\\w+ \((\d+)\)\]\.")
        for label, room_kb, text in (("package", 264, written), ("sections", package // 1024 + 136, extracted)):
            with self.subTest(label), Machine("unpack-full-disk-" + label) as s:
                disk = s.mount_tmpfs(os.path.join(s.root, "disk-d"), 2)
                room = os.statvfs(disk)
                with open(os.path.join(disk, "filler"), "wb") as f:
                    os.posix_fallocate(f.fileno(), 0, room.f_bavail * room.f_frsize - room_kb * 1024)
                s.set_drive("d", disk)
                s.set_drive_type("c", "cdrom")
                code, log = run_logged(self, s)
                self.assertEqual(code, 201)
                told = [x for x in log if x.startswith("box: ")]
                self.assertEqual(len(told), 1, log)
                found = re.fullmatch(r"box: Installation error \(QZ SCADA Server\)\. \| " + text +
                                     r" \| answer: OK \(policy\)", told[0])
                self.assertTrue(found, told[0])
                # Under Wine on a full tmpfs: 112 (ERROR_DISK_FULL) or 39 (ERROR_HANDLE_DISK_FULL).
                self.assertIn(int(found.group(1)), (39, 112), told[0])
                self.assertEqual(sorted(os.listdir(disk)), ["filler"])


class RunsAtOnce(unittest.TestCase):
    def test_network_runs_take_the_next_slot_local_ones_are_refused(self):
        # Network mode neither asks for nor holds the running event (several
        # machines may be set up from one console), so the unpack directory is
        # locked on its own: a network run beside a running one, local or
        # network, unpacks into the disk's next slot and leaves the first
        # one's files alone; a local run beside a network one is refused with
        # 106 and changes nothing.
        with Machine("unpack-runs-at-once") as s:
            name = computer(s)
            shared_machine(s, name)
            unpack, next_slot = s.host_path("C:\\$QZSRVS$.TMP"), s.host_path("C:\\$QZSRVS$1.TMP")
            second = s.another_driver()
            network = ("-ni" + name,)
            for first_args, second_args in (((), network), (network, network), (network, ())):
                with self.subTest(first=first_args, second=second_args):
                    first = Wizard(s, SETUP, *first_args)
                    try:
                        first.page("welcome")
                        first.press(NEXT)  # the package is unpacked
                        first.page("destination")
                        before = snapshot(unpack)
                        self.assertIn(os.path.join("Main", "velmserv.ini"), before)
                        if second_args:
                            other = Wizard(second, SETUP, *second_args)
                            other.page("welcome")
                            other.press(NEXT)
                            other.page("destination")
                            self.assertIn(os.path.join("Main", "velmserv.ini"), snapshot(next_slot))
                            self.assertEqual(snapshot(unpack), before)
                            other.press(CANCEL)
                            self.assertEqual(other.end(answer="YES"), ([], CANCELLED))
                            self.assertFalse(os.path.exists(next_slot))
                        else:
                            boxes, code = second.run_to_end(exe=SETUP)
                            self.assertEqual([b.text for b in boxes], ["Cannot create temporary directories!",
                                                                       "Setup error 106\n"])
                            self.assertEqual(code, 106)
                            self.assertFalse(os.path.exists(next_slot))
                        self.assertEqual(snapshot(unpack), before)
                    finally:
                        first.press(CANCEL)
                        self.assertEqual(first.end(answer="YES"), ([], CANCELLED))
                    self.assertFalse(os.path.exists(unpack))


if __name__ == "__main__":
    unittest.main()
