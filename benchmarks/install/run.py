#!/usr/bin/env python3
"""Driver of the installation benchmark (see run.sh)."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "bench"))
from bench import Scenario  # noqa: E402

# The product tree is the unpacking benchmark's.
_spec = importlib.util.spec_from_file_location("unpack_run", os.path.join(TOP, "benchmarks", "unpack", "run.py"))
unpack_run = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(unpack_run)

OUT_FILE = os.path.join(TOP, "build", "benchmarks", "install.txt")
INSTALL_DIR = "C:\\Bench"
# Every section is a component that is always installed, each into a folder of its own but Main.
DESCRIPTION = """[Info]\r
Version=2.3\r
BuildTime=01.01.2027 10:00\r
RegBasePath=BenchPath\r
[Cprt0]\r
6=Names0\r
0DefaultInstDir=:\\Bench\r
[Names0]\r
ProductLongName=Bench\r
ProductName=Bench\r
[ISections]\r
Main=Program files\r
Bases=Databases\r
Tools=Tools\r
[Sec.Main]\r
une=Program files\r
[Sec.Bases]\r
une=Databases\r
d=Bases\r
[Sec.Tools]\r
une=Tools\r
d=Tools\r
"""
SUBDIRS = {"Main": "", "Bases": "Bases", "Tools": "Tools"}

# The design's fixed pauses of a fresh installation without services, in ms.
PAUSE_PER_FILE = 30  # after every copied file
PAUSED_STEPS = ("archive check", "disk space", "registry keys", "Start Menu items", "security objects (2)",
                "end of the sequence")  # 300 ms each
PAUSE_STEP = 300
PAUSE_AFTER_STOPS = 2000  # after the services are stopped, also when none ran

# Wizard pages and buttons (setup/resources/resource.h).
NEXT, FINISH = "#12324", "#12325"
WELCOME_TEXT, DEST_EDIT, COMPONENTS_HEADING, READY_TEXT, STATUS_LINE, FINISH_HEADING = (
    "#1007", "#1013", "#1072", "#1042", "#1041", "#1059")


def nsis_script(tree, out, compressor, install_key):
    """An NSIS installer of TREE laid out as our description lays it out, silent only."""
    lines = ["Unicode false", f'Name "Bench"', f'OutFile "{out}"', f"SetCompressor /FINAL {compressor}",
             "RequestExecutionLevel admin", "SilentInstall silent", f'InstallDir "C:\\NsisBench"', "Section"]
    for section, subdir in SUBDIRS.items():
        lines.append(f'SetOutPath "$INSTDIR{chr(92) + subdir if subdir else ""}"')
        lines.append(f'File "{os.path.join(tree, section)}/*.*"')
    lines += [f'WriteRegStr HKLM "Software\\{install_key}" "InstallDir" "$INSTDIR"', "SectionEnd", ""]
    return "\n".join(lines)


def empty_copy(tree, target):
    """The same names as TREE with every file empty: the cost of creating the files alone."""
    for section in SUBDIRS:
        os.makedirs(os.path.join(target, section))
        for name in os.listdir(os.path.join(tree, section)):
            open(os.path.join(target, section, name), "wb").close()


def tree_census(root):
    files = size = 0
    for dirpath, _, names in os.walk(root):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(dirpath, name))
    return files, size


class Wizard:
    """Drives the setup's wizard through the window driver and times its stages."""

    def __init__(self, s):
        self.s = s

    def fail(self, what, reply):
        if reply.get("error") == "window":
            box = self.s.cmd("texts", reply["hwnd"])
            texts = [c["text"] for c in box.get("children", []) if c["text"]]
            raise RuntimeError(f"{what}: the setup showed {box.get('caption')!r}: {texts}")
        raise RuntimeError(f"{what}: {reply}")

    def wait(self, control, prefix="", timeout=600):
        reply = self.s.cmd("waitpage", self.sheet, control, int(timeout * 1000), prefix, timeout=timeout + 30)
        if not reply["ok"]:
            self.fail(f"waiting for {control} {prefix!r}", reply)
        return time.perf_counter()

    def click(self, button):
        reply = self.s.cmd("click", self.sheet, button)
        if not reply["ok"]:
            raise RuntimeError(f"button {button}: {reply}")
        return time.perf_counter()

    def run(self):
        s = self.s
        s.start("-en")
        first = s.next_box(timeout=60)
        if first is None or not any(c["id"] == 12324 for c in first.children):
            raise RuntimeError(f"no wizard but {first}")
        self.sheet = first.hwnd
        self.wait(WELCOME_TEXT)
        start = self.click(NEXT)
        shown = self.wait(DEST_EDIT)
        unpack = shown - start
        assert s.cmd("settext", self.sheet, DEST_EDIT, INSTALL_DIR)["ok"]
        self.click(NEXT)
        self.wait(COMPONENTS_HEADING)
        self.click(NEXT)
        self.wait(READY_TEXT)
        start = self.click(NEXT)
        copy_start = self.wait(STATUS_LINE, "Copying file")
        copy_end = self.wait(STATUS_LINE, "Creating registry keys")
        finish = self.wait(FINISH_HEADING)
        self.click(FINISH)
        code = s.wait_exit(timeout=120)
        if code != 0:
            raise RuntimeError(f"the setup ended with code {code}")
        return {"unpack": unpack, "copy": copy_end - copy_start,
                "rest": (copy_start - start) + (finish - copy_end)}


def timed(env, argv):
    start = time.perf_counter()
    subprocess.run(argv, env=env, check=True)
    return time.perf_counter() - start


def main():
    peer_only = sys.argv[1:] == ["--peer-only"]
    total_mb = int(os.environ.get("QZ_INSTALL_MB", "120"))
    runs = int(os.environ.get("QZ_INSTALL_REPS", "2"))
    work = tempfile.mkdtemp(prefix="qzinstall-", dir="/dev/shm")
    try:
        tree = os.path.join(work, "tree")
        unpack_run.build_tree(tree, total_mb)
        with open(os.path.join(tree, "Main", "velmserv.ini"), "w", newline="") as f:
            f.write(DESCRIPTION)
        files, size = tree_census(tree)
        setup = os.path.join(work, "big-setup.exe")
        subprocess.run([sys.executable, os.path.join(TOP, "tools", "mksetup", "mksetup.py"), "--tree", tree, "--out",
                        setup, "--name-en", "Bench", "--name-ru", "Bench", "--long-en", "Bench", "--long-ru",
                        "Bench"], check=True, stdout=subprocess.DEVNULL)
        empty = os.path.join(work, "empty")
        empty_copy(tree, empty)
        # The peer's installers, built side by side before anything is timed.
        peers = {"lzma": ("NSIS LZMA solid", "/SOLID lzma", tree), "zlib": ("NSIS zlib", "zlib", tree),
                 "empty": ("NSIS, empty files", "zlib", empty)}
        builds = []
        for key, (_, compressor, source) in peers.items():
            script = os.path.join(work, f"nsis-{key}.nsi")
            with open(script, "w") as f:
                f.write(nsis_script(source, os.path.join(work, f"nsis-{key}.exe"), compressor, f"NsisBench-{key}"))
            builds.append(subprocess.Popen(["makensis", "-V1", script], stdout=subprocess.DEVNULL))
        if any(b.wait() for b in builds):
            raise RuntimeError("makensis failed")
        print(f"payload: {files} files, {size / 1e6:.1f} MB in 3 sections; setup {os.path.getsize(setup) / 1e6:.1f} MB, "
              + ", ".join(f"{peers[k][0]} {os.path.getsize(os.path.join(work, f'nsis-{k}.exe')) / 1e6:.1f} MB"
                          for k in peers))

        with Scenario("install-bench", c_drive_mb=2560) as s:
            for key in peers:
                shutil.copy(os.path.join(work, f"nsis-{key}.exe"), s.qz_dir)
            shutil.copy(setup, os.path.join(s.qz_dir, "setup.exe"))
            stages = None
            if not peer_only:
                # An existing directory spares the question whether to create it.
                os.makedirs(s.host_path(INSTALL_DIR + "\\"))
                stages = Wizard(s).run()
                installed = tree_census(s.host_path(INSTALL_DIR + "\\"))
                # Beside the copies only the installation record is written.
                if installed[0] < files or installed[1] < size:
                    raise RuntimeError(f"installed {installed}, expected at least {(files, size)}")
                shutil.rmtree(s.host_path(INSTALL_DIR + "\\"))

            start_cost = min(timed(s.env, ["wine", r"C:\qz\windriver.exe"]) for _ in range(3))
            peer_times = {}
            for key in peers:
                target = f"C:\\Nsis-{key}"
                best = None
                for _ in range(runs):
                    seconds = timed(s.env, ["wine", f"C:\\qz\\nsis-{key}.exe", "/S", f"/D={target}"])
                    got = tree_census(s.host_path(target + "\\"))
                    if got[0] != files:
                        raise RuntimeError(f"{peers[key][0]} installed {got[0]} files, expected {files}")
                    shutil.rmtree(s.host_path(target + "\\"))
                    best = seconds if best is None else min(best, seconds)
                peer_times[key] = best
        report(files, size, stages, peer_times, peers, start_cost, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report(files, size, stages, peer_times, peers, start_cost, runs):
    # Every file of the tree is copied: all components are always installed, the target is empty.
    fixed = (files * PAUSE_PER_FILE + len(PAUSED_STEPS) * PAUSE_STEP + PAUSE_AFTER_STOPS) / 1000
    lines = [f"payload: {files} files, {size / 1e6:.1f} MB in 3 sections; Wine on tmpfs", "",
             f"{'stage':44s} {'seconds':>9s}"]
    if stages:
        ours = sum(stages.values())
        net = ours - fixed
        lines += [f"{'setup: unpack (welcome Next to next page)':44s} {stages['unpack']:9.2f}",
                  f"{'setup: copy':44s} {stages['copy']:9.2f}",
                  f"{'setup: rest of the install sequence':44s} {stages['rest']:9.2f}",
                  f"{'setup: all three':44s} {ours:9.2f}",
                  f"{'setup: fixed pauses of the design':44s} {fixed:9.2f}",
                  f"   ({files:,} x {PAUSE_PER_FILE} ms + {len(PAUSED_STEPS)} x {PAUSE_STEP} ms + "
                  f"{PAUSE_AFTER_STOPS} ms; steps: {', '.join(PAUSED_STEPS)})",
                  f"{'setup: without the fixed pauses':44s} {net:9.2f}"]
    else:
        lines.append("setup: not run (--peer-only)")
    for key, seconds in peer_times.items():
        lines.append(f"{peers[key][0] + ' /S, start to exit (best of ' + str(runs) + ')':44s} {seconds:9.2f}")
    lines.append(f"{'Wine start and exit of a trivial program':44s} {start_cost:9.2f}")
    lines.append("")
    for key in ("lzma", "zlib") if stages else ():
        lines.append(f"ratio setup without pauses / {peers[key][0]}: {net / peer_times[key]:.2f}")
    per_file = (peer_times["empty"] - start_cost) / files * 1000
    lines.append(f"Wine's cost of one created file (NSIS, empty files): {per_file:.2f} ms;"
                 f" {files:,} files: {per_file * files / 1000:.2f} s")
    text = "\n".join(lines) + "\n"
    print(text, end="")
    os.makedirs(os.path.dirname(OUT_FILE), exist_ok=True)
    with open(OUT_FILE, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
