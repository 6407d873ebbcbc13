"""Testbench for end-to-end scenarios: the real setup.exe under Wine.

Every scenario runs in a copy of a template prefix (testbench/prefixes.sh)
with its own Xvfb display and wineserver, so scenarios never see each other's
registry or files. The window driver (windriver.exe) runs inside the prefix
and drives the setup's windows; every window it finds is saved as a screenshot.
"""
import copy
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

from resource_ids import ID_PSNEXT, IDC_STATIC, IDYES, WINDOWS

BENCH_DIR = os.environ.get("QZ_BENCH_DIR", "/var/tmp/qzbench")
BIN_DIR = os.environ.get("QZ_BIN_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "bin"))
SHOTS_DIR = os.environ.get("QZ_SHOTS_DIR", os.path.join(os.path.dirname(BIN_DIR), "e2e-shots"))
RUSSIAN = "ru_RU.UTF-8"
# Message-box answers by control id, whatever the language of the button texts.
BUTTON_IDS = {name: f"#{WINDOWS['ID' + name]}" for name in ("OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO")}


def _escape(field):
    return str(field).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


class Box:
    """A top-level window of the program: caption, message text, buttons."""

    def __init__(self, hwnd, caption, texts):
        self.hwnd = hwnd
        self.caption = caption
        self.children = texts
        self.text = next((c["text"] for c in texts if c["id"] == IDC_STATIC and c["class"].lower() == "static"), "")
        self.buttons = [c["text"].replace("&", "") for c in texts if c["class"].lower() == "button"]

    def asks(self):
        """A question: the box has a Yes button (a message box or the Yes / No / Yes to all dialog)."""
        return any(c["id"] == IDYES for c in self.children)

    def is_wizard(self):
        """The wizard's sheet rather than a message box: it has a Next button."""
        return any(c["id"] == ID_PSNEXT for c in self.children)

    def __repr__(self):
        return f"Box({self.caption!r}, {self.text!r}, {self.buttons})"


class Scenario:
    """One isolated Wine machine for one scenario.

    template: "xp32" (Windows XP, 32-bit) or "win7-64" (Windows 7, WOW64).
    screen:   size of the virtual desktop, which is what the program sees.
    lang:     Unix locale for Wine; RUSSIAN gives the ANSI code page 1251.
    c_drive_mb: put the prefix (and so drive C:) on a tmpfs of this size.
    keep:     leave the machine (its prefix, self.prefix) in place at the end.
    """

    def __init__(self, name, template="xp32", screen=(1024, 768), lang="C.UTF-8", c_drive_mb=None, keep=False):
        self.name = re.sub(r"[^A-Za-z0-9_.-]+", "_", name)
        self.keep = keep
        self.template = os.path.join(BENCH_DIR, "templates", template)
        self.screen = screen
        self.lang = lang
        self.c_drive_mb = c_drive_mb
        self.mounts = []
        self.seen = []
        self.shots = 0
        self.driver = None
        self.xvfb = None
        self.other_drivers = []
        self.saved = None  # the copies of save_machine

    # --- life cycle -------------------------------------------------------
    def __enter__(self):
        if not os.path.isfile(os.path.join(self.template, ".stamp")):
            raise RuntimeError(f"template prefix {self.template} missing: run testbench/prefixes.sh")
        self.root = tempfile.mkdtemp(prefix=f"qz-{self.name}-", dir="/dev/shm")
        try:
            self._prepare()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _prepare(self):
        self.prefix = os.path.join(self.root, "prefix")
        if self.c_drive_mb:
            self.mount_tmpfs(self.root, self.c_drive_mb)
        subprocess.run(["cp", "-a", self.template, self.prefix], check=True)
        self.shot_dir = os.path.join(SHOTS_DIR, self.name)
        shutil.rmtree(self.shot_dir, ignore_errors=True)
        os.makedirs(self.shot_dir, exist_ok=True)
        self.qz_dir = os.path.join(self.prefix, "drive_c", "qz")
        os.makedirs(self.qz_dir)
        for exe in ("setup.exe", "windriver.exe"):
            shutil.copy(os.path.join(BIN_DIR, exe), self.qz_dir)
        # Z: would map the host's root directory into the machine: no scenario gets it.
        self.set_drive("z")
        w, h = self.screen
        self.add_registry("user.reg", r"Software\\Wine\\Explorer", {"Desktop": "Default"})
        self.add_registry("user.reg", r"Software\\Wine\\Explorer\\Desktops", {"Default": f"{w}x{h}"})

        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{max(w, 1024)}x{max(h, 768)}x24",
             "-nolisten", "tcp"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            display = f.readline().strip()
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, DISPLAY=":" + display, WINEDEBUG="-all",
                        LANG=self.lang, LC_ALL=self.lang, WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WINEARCH", None)

    def start_wine(self):
        """Starts the wineserver and the driver; call after changing drives or registry."""
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        self.driver = subprocess.Popen(["wine", r"C:\qz\windriver.exe"], env=self.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def another_driver(self):
        """The same machine driven by a second window driver, for a second
        program that runs while the first one does (a driver follows the
        program it started last). Its screenshots go to a folder of its own."""
        if not self.driver:
            self.start_wine()
        other = copy.copy(self)
        other.seen, other.shots, other.other_drivers = [], 0, []
        other.shot_dir = os.path.join(self.shot_dir, f"driver-{len(self.other_drivers) + 2}")
        os.makedirs(other.shot_dir, exist_ok=True)
        other.driver = subprocess.Popen(["wine", r"C:\qz\windriver.exe"], env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.other_drivers.append(other.driver)
        return other

    def stop_wine(self):
        """Ends the drivers, every program of the machine (its services among
        them) and the wineserver, which writes the registry back to the
        prefix's files. The next command starts the machine again, as a
        restarted computer: Windows' services that start automatically too."""
        for driver in self.other_drivers + [self.driver]:
            if not driver:
                continue
            try:
                driver.stdin.write(b"quit\n")
                driver.stdin.close()
                driver.wait(timeout=10)
            except Exception:
                driver.kill()
            driver.stdout.close()
        self.driver, self.other_drivers = None, []
        if hasattr(self, "env"):
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=30)

    def save_machine(self, label):
        """Keeps a copy of the machine as it is (stopped first) under label,
        beside the machine's root (which may be drive C:'s own small disk)."""
        self.stop_wine()
        if not self.saved:
            self.saved = tempfile.mkdtemp(prefix=f"qz-{self.name}-saved-", dir="/dev/shm")
        kept = os.path.join(self.saved, label)
        shutil.rmtree(kept, ignore_errors=True)
        subprocess.run(["cp", "-a", self.prefix, kept], check=True)

    def restore_machine(self, label):
        """Puts the machine back as save_machine(label) kept it (stopped first);
        it starts again with the next command."""
        self.stop_wine()
        shutil.rmtree(self.prefix)
        subprocess.run(["cp", "-a", os.path.join(self.saved, label), self.prefix], check=True)

    def __exit__(self, *exc):
        self.stop_wine()
        if self.xvfb:
            self.xvfb.kill()
            self.xvfb.wait()
        if self.keep and hasattr(self, "root"):
            return False
        for path in reversed(self.mounts):
            subprocess.run(["umount", "-l", path], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.root, ignore_errors=True)
        if self.saved:
            shutil.rmtree(self.saved, ignore_errors=True)
        return False

    # --- machine set-up --------------------------------------------------
    def add_registry(self, hive, key, values):
        """Appends a key with string values (int: DWORD values) to a hive file
        (before Wine starts)."""
        with open(os.path.join(self.prefix, hive), "a") as f:
            f.write(f"\n[{key}] {int(time.time())}\n")
            for name, value in values.items():
                f.write(f'"{name}"=dword:{value:08x}\n' if isinstance(value, int) else f'"{name}"="{value}"\n')

    def mount_tmpfs(self, path, size_mb):
        os.makedirs(path, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_mb}m", "tmpfs", path], check=True)
        self.mounts.append(path)
        return path

    def set_drive(self, letter, target=None):
        """Points drive LETTER at a host directory, or removes it (target None)."""
        link = os.path.join(self.prefix, "dosdevices", letter.lower() + ":")
        if os.path.lexists(link):
            os.remove(link)
        if target:
            os.symlink(target, link)

    def share(self, machine, name, target):
        """Makes the host directory TARGET the share \\\\MACHINE\\NAME: Wine
        reaches \\\\server\\share through dosdevices/unc/server/share."""
        top = os.path.join(self.prefix, "dosdevices", "unc", machine)
        os.makedirs(top, exist_ok=True)
        os.symlink(target, os.path.join(top, name))

    def share_drives(self, machine, letters):
        """Makes drives LETTERS the administrative shares \\\\MACHINE\\X$ (links
        to the drives' own links)."""
        for letter in letters:
            self.share(machine, letter.upper() + "$", os.path.join("..", "..", letter.lower() + ":"))

    def set_drive_type(self, letter, kind):
        """Reports drive LETTER as "hd", "cdrom", "floppy", "network" or "ramdisk"."""
        self.add_registry("system.reg", r"Software\\Wine\\Drives", {letter.lower() + ":": kind})

    def place(self, exe, directory="qz"):
        shutil.copy(os.path.join(BIN_DIR, exe), os.path.join(self.prefix, "drive_c", directory))

    def host_path(self, windows_path):
        """Host path of a C:\\ path inside the prefix."""
        assert windows_path[:3].upper() == "C:\\"
        return os.path.join(self.prefix, "drive_c", *windows_path[3:].split("\\"))

    # --- driving ---------------------------------------------------------
    def cmd(self, *fields, timeout=60):
        if not self.driver:
            self.start_wine()
        self.driver.stdin.write(("\t".join(_escape(f) for f in fields) + "\n").encode())
        self.driver.stdin.flush()
        line = self.driver.stdout.readline()
        if not line:
            raise RuntimeError(f"window driver ended during {fields[0]}")
        return json.loads(line)

    def start(self, *args, exe=r"C:\qz\setup.exe", cwd=r"C:\qz", env=None):
        for name, value in (env or {}).items():  # inherited by the program
            assert self.cmd("setenv", name, value)["ok"]
        reply = self.cmd("start", cwd, exe, *args)
        assert reply["ok"], reply
        self.seen = []
        return reply["pid"]

    def screenshot(self, label):
        self.shots += 1
        name = f"{self.shots:02d}-{re.sub(r'[^A-Za-z0-9]+', '_', label)[:40]}"
        bmp = os.path.join(self.prefix, "drive_c", "qz", name + ".bmp")
        reply = self.cmd("shot", "C:\\qz\\" + name + ".bmp")
        if reply["ok"]:
            subprocess.run(["convert", bmp, os.path.join(self.shot_dir, name + ".png")], check=False)
            os.remove(bmp)
        return reply

    def next_box(self, timeout=20):
        """Waits for the next window of the program; None when it exits first."""
        reply = self.cmd("waitwindow", int(timeout * 1000), *self.seen, timeout=timeout + 30)
        if not reply["ok"]:
            if reply.get("error") == "exited":
                self.exit_code = reply["exitcode"]
                return None
            raise AssertionError(f"no window: {reply}")
        hwnd = reply["window"]["hwnd"]
        self.seen.append(hwnd)
        texts = self.cmd("texts", hwnd)
        box = Box(hwnd, texts.get("caption", ""), texts.get("children", []))
        self.screenshot(box.caption or "window")
        return box

    def press(self, box, button, gone_within=10):
        """Presses a button by its text, or by its message-box answer (OK, YES, ...).
        The click is posted; this returns once the box has left the screen (or
        after gone_within seconds, for a box that stays), so that what comes
        next never takes the closing box for a new window."""
        button = BUTTON_IDS.get(button, button)
        reply = self.cmd("click", box.hwnd, button)
        assert reply["ok"], reply
        deadline = time.monotonic() + gone_within
        while time.monotonic() < deadline:
            shown = self.cmd("windows")
            if not any(w["hwnd"] == box.hwnd and w["visible"] for w in shown.get("windows", [])):
                return
            time.sleep(0.05)

    def wait_exit(self, timeout=60):
        reply = self.cmd("waitexit", int(timeout * 1000), timeout=timeout + 30)
        assert reply["ok"], reply
        return reply["exitcode"]

    def run_to_end(self, *args, answer="OK", env=None, limit=10, exe=r"C:\qz\setup.exe"):
        """Runs the setup, answers every box with ANSWER; returns (boxes, exit code).
        A start-up that passes shows the wizard: it is cancelled at once and
        not counted among the boxes; its title is kept in wizard_title."""
        self.start(*args, exe=exe, env=env)
        self.wizard_title = None
        boxes = []
        for _ in range(limit):
            box = self.next_box()
            if box is None:
                break
            if box.is_wizard():
                self.wizard_title = box.caption
                self.press(box, "CANCEL")
                continue
            boxes.append(box)
            self.press(box, answer)
        return boxes, self.wait_exit()
