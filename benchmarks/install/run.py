#!/usr/bin/env python3
"""Driver of the installation benchmark (see run.sh)."""
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import time
import types

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "testbench"))
import wizard as e2e  # noqa: E402  (the testbench's wizard driver, as the end-to-end scenarios use it)
from testbench import BIN_DIR, Box, Scenario  # noqa: E402
from resource_ids import IDC_READY_STATUS, IDC_RUN_HEADING  # noqa: E402

# The product tree is the unpacking benchmark's.
unpack_run = types.SimpleNamespace(**runpy.run_path(os.path.join(TOP, "benchmarks", "unpack", "run.py")))

OUT_FILE = os.path.join(TOP, "build", "benchmarks", "install.txt")
TRACE_FILE = os.path.join(TOP, "build", "benchmarks", "install-status.txt")  # the status line in time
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

# The setup's fixed pauses of a fresh installation without services, in ms: one after every
# copied file, one after each of these status texts of the install sequence and at its end, and
# one after the services are stopped (also when none ran; that step shows no text then).
PAUSE_PER_FILE = 30
PAUSED_STATUSES = ("Checking archive", "Checking free disk space", "Creating registry keys",
                   "Creating Start Menu items", "Setting up security objects (2)")
PAUSE_STEP = 300
PAUSE_AFTER_STOPS = 2000
COPYING = "Copying file"

# The ready page's status line and a control of the finish page's own.
STATUS_LINE, FINISH_HEADING = f"#{IDC_READY_STATUS}", f"#{IDC_RUN_HEADING}"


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


def check_installed(tree, root, who):
    """Every file of the tree at its place below ROOT with its size (the installation record
    changes the installed velmserv.ini)."""
    wrong = []
    for section, subdir in SUBDIRS.items():
        for name in os.listdir(os.path.join(tree, section)):
            target = os.path.join(root, subdir, name)
            if not os.path.isfile(target) or (os.path.getsize(target) != os.path.getsize(
                    os.path.join(tree, section, name)) and name != "velmserv.ini"):
                wrong.append(os.path.join(subdir, name))
    if wrong:
        raise RuntimeError(f"{who} left {len(wrong)} files missing or of another size, first {wrong[:3]}")


def tree_census(root):
    files = size = 0
    for dirpath, _, names in os.walk(root):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(dirpath, name))
    return files, size


def timed_install(s):
    """A fresh installation through the wizard, as the e2e scenarios drive it (each page waited
    for until the sheet has settled, then shot); the stages are timed by the window driver reading
    the pages without a message to the busy sheet. Returns the unpacking's seconds, the install
    sequence's seconds and the status line's texts in time ([ms, text], the last text None)."""
    w = e2e.Wizard(s, r"C:\qz\setup.exe", "-en")

    def page(name):
        got = w.wait(name, timeout=120)
        if not isinstance(got, e2e.Page):
            raise RuntimeError(f"instead of the {name} page: {got!r} (exit code {w.exit_code})")

    def watch(*command):
        reply = s.cmd(*command, timeout=930)
        if reply.get("error") == "window":
            hwnd = reply["window"]["hwnd"]
            texts = s.cmd("texts", hwnd)
            box = Box(hwnd, texts.get("caption", ""), texts.get("children", []))
            raise RuntimeError(f"the setup showed {box!r} after {[t for _, t in reply.get('changes', [])][-3:]}")
        if not reply["ok"]:
            raise RuntimeError(f"{command[0]}: {reply}")
        return reply

    page("welcome")
    start = time.perf_counter()
    w.press(e2e.NEXT)
    watch("waitpage", w.sheet, f"#{e2e.PAGE_KEYS['destination']}", 900000)
    unpack = time.perf_counter() - start
    page("destination")
    w.type(e2e.PAGE_KEYS["destination"], INSTALL_DIR)
    w.press(e2e.NEXT)
    page("components")
    w.press(e2e.NEXT)
    page("ready")
    start = time.perf_counter()
    w.press(e2e.NEXT)
    reply = watch("watch", w.sheet, STATUS_LINE, FINISH_HEADING, 900000)
    sequence = time.perf_counter() - start
    page("finish")
    w.press(e2e.FINISH)
    later, code = w.end()
    if later or code != 0:
        raise RuntimeError(f"the setup ended with code {code} after {later}")
    return unpack, sequence, reply["changes"] + [[reply["ms"], None]]


def sequence_stages(sequence, changes):
    """Copy and rest of the sequence, and its steps, from the status line's texts in time."""
    steps = []  # [text, seconds, times shown]
    for (ms, text), (next_ms, _) in zip(changes, changes[1:]):
        key = COPYING if text.startswith(COPYING) else text
        if steps and steps[-1][0] == key:
            steps[-1][1] += (next_ms - ms) / 1000
            steps[-1][2] += 1
        else:
            steps.append([key, (next_ms - ms) / 1000, 1])
    copying = [step for step in steps if step[0] == COPYING]
    if len(copying) != 1:
        raise RuntimeError(f"no single copy stage among the status texts {[step[0] for step in steps]}")
    copy = copying[0][1]
    return copy, sequence - copy, steps


def timed(env, argv):
    start = time.perf_counter()
    subprocess.run(argv, env=env, check=True)
    return time.perf_counter() - start


def main():
    peer_only = sys.argv[1:] == ["--peer-only"]
    total_mb = int(os.environ.get("QZ_INSTALL_MB", "120"))
    runs = int(os.environ.get("QZ_INSTALL_REPS", "1"))
    work = tempfile.mkdtemp(prefix="qzinstall-", dir="/dev/shm")
    try:
        tree = os.path.join(work, "tree")
        unpack_run.build_tree(tree, total_mb)
        with open(os.path.join(tree, "Main", "velmserv.ini"), "w", newline="") as f:
            f.write(DESCRIPTION)
        files, size = tree_census(tree)
        counts = {section: len(os.listdir(os.path.join(tree, section))) for section in SUBDIRS}
        setup = os.path.join(work, "big-setup.exe")
        empty = os.path.join(work, "empty")
        empty_copy(tree, empty)
        # The setup and the peer's installers, built side by side before anything is timed.
        peers = {"lzma": ("NSIS LZMA solid", "/SOLID lzma", tree), "zlib": ("NSIS zlib", "zlib", tree),
                 "empty": ("NSIS, empty files", "zlib", empty)}
        built = time.perf_counter()
        builds = [] if peer_only else [subprocess.Popen(
            [sys.executable, os.path.join(TOP, "tools", "mksetup", "mksetup.py"), "--no-check", "--tree", tree, "--out", setup,
             "--name-en", "Bench", "--name-ru", "Bench", "--long-en", "Bench", "--long-ru", "Bench"],
            stdout=subprocess.DEVNULL)]
        for key, (_, compressor, source) in peers.items():
            script = os.path.join(work, f"nsis-{key}.nsi")
            with open(script, "w") as f:
                f.write(nsis_script(source, os.path.join(work, f"nsis-{key}.exe"), compressor, f"NsisBench-{key}"))
            builds.append(subprocess.Popen(["makensis", "-V1", script], stdout=subprocess.DEVNULL))
        if any([b.wait() for b in builds]):
            raise RuntimeError("building the setup or an NSIS installer failed")
        sizes = [f"{peers[k][0]} {os.path.getsize(os.path.join(work, f'nsis-{k}.exe')) / 1e6:.1f} MB" for k in peers]
        if not peer_only:
            sizes.insert(0, f"setup {os.path.getsize(setup) / 1e6:.1f} MB")
        print(f"built in {time.perf_counter() - built:.0f} s: " + ", ".join(sizes))

        with Scenario("install-benchmark", c_drive_mb=2560) as s:
            for key in peers:
                shutil.copy(os.path.join(work, f"nsis-{key}.exe"), s.qz_dir)
            stages = None
            if not peer_only:
                shutil.copy(setup, os.path.join(s.qz_dir, "setup.exe"))
                # An existing directory spares the question whether to create it.
                os.makedirs(s.host_path(INSTALL_DIR + "\\"))
                stages = timed_install(s)
                check_installed(tree, s.host_path(INSTALL_DIR + "\\"), "the setup")
                shutil.rmtree(s.host_path(INSTALL_DIR + "\\"))

            start_cost = min(timed(s.env, ["wine", r"C:\qz\windriver.exe"]) for _ in range(3))
            peer_times = {}
            for key in peers:
                target = f"C:\\Nsis-{key}"
                best = None
                for _ in range(runs):
                    seconds = timed(s.env, ["wine", f"C:\\qz\\nsis-{key}.exe", "/S", f"/D={target}"])
                    check_installed(peers[key][2], s.host_path(target + "\\"), peers[key][0])
                    shutil.rmtree(s.host_path(target + "\\"))
                    best = seconds if best is None else min(best, seconds)
                peer_times[key] = best
            # Wine's cost of the setup's own file operations in directories as full as the sections.
            shutil.copy(os.path.join(BIN_DIR, "filecost_bench.exe"), s.qz_dir)
            result = os.path.join(work, "filecost.txt")
            with open(result, "w") as out:  # a file: Wine's services keep a pipe open
                subprocess.run(["wine", r"C:\qz\filecost_bench.exe", r"C:\filecost"] +
                               [str(n) for n in counts.values()], env=s.env, stdout=out, check=True)
            with open(result) as f:
                filecost = {line[:14].strip(): float(line.split()[-4]) / 1000 for line in f if "per call" in line}
        report(files, size, counts, stages, peer_times, peers, start_cost, filecost, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def fixed_pauses(files, steps):
    """The setup's fixed pauses in this run, in seconds, with how they were counted. Every file of the
    tree is copied (all components are always installed into an empty directory). A step's pause
    counts when its status text showed; the pause after the service stops shows no text: it
    counts when the blank line between the disk-space check and the copying lasted that long."""
    texts = [step[0] for step in steps]
    paused = [t for t in texts if t.startswith(PAUSED_STATUSES)]
    stops = 0
    for before, (text, seconds, _), after in zip(texts, steps[1:], texts[2:]):
        if before.startswith("Checking free disk space") and text == "" and after == COPYING:
            stops = seconds >= PAUSE_AFTER_STOPS / 1000
    total = (files * PAUSE_PER_FILE + (len(paused) + 1) * PAUSE_STEP + stops * PAUSE_AFTER_STOPS) / 1000
    how = (f"{files:,} x {PAUSE_PER_FILE} ms + {len(paused) + 1} x {PAUSE_STEP} ms"
           f" ({', '.join(t.rstrip(' .') for t in paused)}, end of the sequence)"
           + (f" + {PAUSE_AFTER_STOPS} ms after the service stops" if stops else
              "; no pause after service stops: that step did not run"))
    return total, how


def report(files, size, counts, stages, peer_times, peers, start_cost, filecost, runs):
    sections = ", ".join(f"{name} {n:,}" for name, n in counts.items())
    lines = [f"payload: {files:,} files, {size / 1e6:.1f} MB in 3 sections ({sections}); Wine on tmpfs", "",
             f"{'':50s} {'seconds':>8s}"]
    net = None
    if stages:
        unpack, sequence, changes = stages
        copy, rest, steps = sequence_stages(sequence, changes)
        fixed, how = fixed_pauses(files, steps)
        ours = unpack + sequence
        net = ours - fixed
        lines += [f"{'setup: unpack (welcome Next to next page)':50s} {unpack:8.2f}",
                  f"{'setup: copy':50s} {copy:8.2f}",
                  f"{'setup: rest of the install sequence':50s} {rest:8.2f}",
                  f"{'setup: all three':50s} {ours:8.2f}",
                  f"{'setup: its fixed pauses':50s} {fixed:8.2f}",
                  f"  ({how})",
                  f"{'setup: without the fixed pauses':50s} {net:8.2f}"]
        if copy < files * PAUSE_PER_FILE / 1000:
            lines.append("  (the copy took less than its pauses: the copy step does not pause 30 ms per file)")
    else:
        lines.append("setup: not run (--peer-only)")
    for key, seconds in peer_times.items():
        lines.append(f"{peers[key][0] + ' /S, start to exit (best of ' + str(runs) + ')':50s} {seconds:8.2f}")
    lines.append(f"{'Wine start and exit of a trivial program':50s} {start_cost:8.2f}")
    lines.append("")
    for key in ("lzma", "zlib") if net is not None else ():
        lines.append(f"ratio setup without pauses / {peers[key][0]}: {net / peer_times[key]:.2f}")
    # NSIS creating the same names empty: its cost per file under Wine, whatever is in the file.
    per_file = (peer_times["empty"] - start_cost) / files
    lines += ["", "cost per file under Wine, in directories as full as the sections (ms):",
              f"  {'NSIS creating the files empty (without the start)':50s} {per_file * 1000:6.3f}"]
    lines += [f"  {stage + ' (filecost_bench)':50s} {seconds * 1000:6.3f}" for stage, seconds in filecost.items()]
    if net is not None:
        # Per file the setup creates the file once when unpacking; the copy step then looks the target
        # up twice (whether it exists, and to remove what stands there), copies, reads the file's key
        # of the description, sets the access rule and shows the status line.
        ours_files = files * (filecost["create"] + 2 * filecost["probe missing"] + filecost["copy"] +
                              filecost["profile read"] + filecost["set DACL"] + filecost["status line"])
        lines.append(f"setup's file operations under Wine: {ours_files:.2f} s ({files:,} x (create + 2 x probe"
                     f" missing + copy + profile read + set DACL + status line))")
        lines.append(f"left without the cost per file: setup {net - ours_files:.2f} s, " + ", ".join(
            f"{peers[k][0]} {peer_times[k] - start_cost - files * per_file:.2f} s" for k in ("lzma", "zlib")))
        pause = filecost["sleep 30 ms"] * 1000 - PAUSE_PER_FILE
        lines.append(f"(a 30 ms pause lasts {pause:+.2f} ms more under Wine: {files * pause / 1000:.2f} s in all,"
                     " left in the setup's time)")
        lines += ["", "install sequence by status text (seconds, times shown):"]
        lines += [f"  {(text or '(blank)')[:44]:44s} {seconds:8.2f} {shown:6d}" for text, seconds, shown in steps]
    text = "\n".join(lines) + "\n"
    print(text, end="")
    os.makedirs(os.path.dirname(OUT_FILE), exist_ok=True)
    if stages:
        with open(TRACE_FILE, "w") as f:
            f.writelines(f"{ms:10.1f} {text}\n" for ms, text in stages[2][:-1])
    with open(OUT_FILE, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
