#!/usr/bin/env python3
"""Driver of the installation benchmark (see run.sh)."""
import os
import runpy
import statistics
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
from resource_ids import IDC_READY_STATUS, IDC_RUN_HEADING, IDYES, setup_constant, setup_string  # noqa: E402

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
# one after the services are stopped (also when none ran; that step shows no text then). All
# read from the setup's header of its pauses (base/pauses.h), as the status line shows them.
PAUSE_PER_FILE = setup_constant("SETUP_PAUSE_PER_FILE_MS")
DISK_SPACE = setup_string("SETUP_STATUS_DISK_SPACE_EN")
PAUSED_STATUSES = tuple(setup_string(f"SETUP_STATUS_{step}_EN") for step in (
    "CHECK_ARCHIVE", "DISK_SPACE", "REGISTRY_KEYS", "START_MENU", "SECURITY_2"))
PAUSE_STEP = setup_constant("SETUP_PAUSE_STATUS_MS")
PAUSE_AFTER_STOPS = setup_constant("SETUP_PAUSE_AFTER_STOPS_MS")
DESCRIPTION_FILE = setup_string("SETUP_DESCRIPTION_FILE")
COPYING = setup_string("SETUP_STATUS_COPYING_EN").split("%s")[0].rstrip()  # before the file's name

# What the setup does once per file of a fresh installation, by the names of filecost_bench's
# operations, with how often: it creates the file once when unpacking; the copy step creates it at
# its target at once (the directory's listing, made once, said the name was free), sets the access
# rule and shows the status line (the description's per-file sections are read once a step). The
# one place to change when the copy step's work per file changes.
SETUP_FILE_OPERATIONS = (("create", 2), ("set DACL", 1), ("status line", 1))

# The ready page's status line and a control of the finish page's own.
STATUS_LINE, FINISH_HEADING = f"#{IDC_READY_STATUS}", f"#{IDC_RUN_HEADING}"


# The installers compared, in the order of the first round: the setup and NSIS installers of the
# same files in the same layout (label, compression lines, which tree). The one with empty files
# only tells NSIS's cost per file; it is no row of the comparison.
PEERS = {"lzma": ("NSIS LZMA solid", ["SetCompressor /SOLID /FINAL lzma"], "tree"),
         "zlib": ("NSIS zlib", ["SetCompressor /FINAL zlib"], "tree"),
         "off": ("NSIS uncompressed", ["SetCompress off"], "tree"),
         "empty": ("NSIS, empty files", ["SetCompressor /FINAL zlib"], "empty")}
COMPARED = ("lzma", "zlib", "off")
SETUP = "setup"
# The goal: the setup with its pauses takes no more than the pauses plus this share of LZMA's time.
GOAL_SHARE = 0.6
GOAL_PEER = "lzma"


def nsis_script(tree, out, compression, install_key):
    """An NSIS installer of TREE laid out as our description lays it out (three sections into the
    same subdirectories of INSTALL_DIR), silent only, replacing whatever stands there."""
    lines = ["Unicode false", 'Name "Bench"', f'OutFile "{out}"', *compression,
             "RequestExecutionLevel admin", "SilentInstall silent", f'InstallDir "{INSTALL_DIR}"',
             "SetOverwrite on", "Section"]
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


def next_version(tree, target):
    """TREE one version on, as hard links but for the description: the same files, each one
    replaced by an upgrade."""
    subprocess.run(["cp", "-al", tree, target], check=True)
    description = os.path.join(target, "Main", DESCRIPTION_FILE)
    with open(description, newline="") as f:
        text = f.read()
    os.remove(description)
    with open(description, "w", newline="") as f:
        f.write(text.replace("Version=2.3", "Version=2.4"))


def check_installed(tree, root, who):
    """Every file of the tree at its place below ROOT with its size (the installation record
    changes the installed velmserv.ini)."""
    wrong = []
    for section, subdir in SUBDIRS.items():
        for name in os.listdir(os.path.join(tree, section)):
            target = os.path.join(root, subdir, name)
            if not os.path.isfile(target) or (os.path.getsize(target) != os.path.getsize(
                    os.path.join(tree, section, name)) and name != DESCRIPTION_FILE):
                wrong.append(os.path.join(subdir, name))
    if wrong:
        raise RuntimeError(f"{who} left {len(wrong)} files missing or of another size, first {wrong[:3]}")


def date_back(root):
    """Dates every installed file long ago: older than its source, it is
    replaced without a question, and its time tells that it was."""
    for dirpath, _, names in os.walk(root):
        for name in names:
            os.utime(os.path.join(dirpath, name), (1e9, 1e9))


def check_replaced(tree, root, who):
    """Every file of the tree replaced: its time is its source's again (the
    installation record writes velmserv.ini anew)."""
    left = [os.path.join(subdir, name) for section, subdir in SUBDIRS.items()
            for name in os.listdir(os.path.join(tree, section))
            if name != DESCRIPTION_FILE and int(os.path.getmtime(os.path.join(root, subdir, name))) & ~1
            != int(os.path.getmtime(os.path.join(tree, section, name))) & ~1]
    if left:
        raise RuntimeError(f"{who} left {len(left)} files unreplaced, first {left[:3]}")


def tree_census(root):
    files = size = 0
    for dirpath, _, names in os.walk(root):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(dirpath, name))
    return files, size


def watched(s, *command, timeout=1830):
    """A window driver's command that waits on the busy sheet; a box of the setup instead is a failure."""
    reply = s.cmd(*command, timeout=timeout)
    if reply.get("error") == "window":
        hwnd = reply["window"]["hwnd"]
        texts = s.cmd("texts", hwnd)
        box = Box(hwnd, texts.get("caption", ""), texts.get("children", []))
        raise RuntimeError(f"the setup showed {box!r} after {[t for _, t in reply.get('changes', [])][-3:]}")
    if not reply["ok"]:
        raise RuntimeError(f"{command[0]}: {reply}")
    return reply


def finish(w):
    w.press(e2e.FINISH)
    later, code = w.end()
    if later or code != 0:
        raise RuntimeError(f"the setup ended with code {code} after {later}")


def timed_install(s, exe=r"C:\qz\setup.exe"):
    """A fresh installation through the wizard, as the e2e scenarios drive it (each page waited
    for until the sheet has settled, then shot); the stages are timed by the window driver reading
    the pages without a message to the busy sheet. Returns the unpacking's seconds, the install
    sequence's seconds and the status line's texts in time ([ms, text], the last text None)."""
    w = e2e.Wizard(s, exe, "-en")

    def page(name):
        got = w.wait(name, timeout=120)
        if not isinstance(got, e2e.Page):
            raise RuntimeError(f"instead of the {name} page: {got!r} (exit code {w.exit_code})")

    page("welcome")
    start = time.perf_counter()
    w.press(e2e.NEXT)
    watched(s, "waitpage", w.sheet, f"#{e2e.PAGE_KEYS['destination']}", 900000)
    unpack = time.perf_counter() - start
    page("destination")
    w.type(e2e.PAGE_KEYS["destination"], INSTALL_DIR)
    w.press(e2e.NEXT)
    page("components")
    w.press(e2e.NEXT)
    page("ready")
    start = time.perf_counter()
    w.press(e2e.NEXT)
    reply = watched(s, "watch", w.sheet, STATUS_LINE, FINISH_HEADING, 1800000)
    sequence = time.perf_counter() - start
    page("finish")
    finish(w)
    return unpack, sequence, reply["changes"] + [[reply["ms"], None]]


def timed_upgrade(s, exe):
    """The upgrade through the wizard; the seconds from the upgrade question's Yes until the finish
    page shows (the install sequence, the copy of every file in it), timed by the window driver
    that presses Yes, and the status line's texts in time as timed_install gives them."""
    w = e2e.Wizard(s, exe, "-en")
    for name in ("welcome", "maintenance", "destination", "components", "ready"):
        got = w.wait(name, timeout=900)
        if not isinstance(got, e2e.Page):
            raise RuntimeError(f"instead of the {name} page: {got!r} (exit code {w.exit_code})")
        w.press(e2e.NEXT)
    question = w.wait("finish", timeout=120)
    if not isinstance(question, e2e.Box) or not question.asks():
        raise RuntimeError(f"instead of the upgrade question: {question!r}")
    reply = watched(s, "watch", w.sheet, STATUS_LINE, FINISH_HEADING, 1800000, 5, question.hwnd, f"#{IDYES}")
    got = w.wait("finish", timeout=60)
    if not isinstance(got, e2e.Page):
        raise RuntimeError(f"instead of the finish page: {got!r} (exit code {w.exit_code})")
    finish(w)
    return reply["ms"] / 1000, reply["changes"] + [[reply["ms"], None]]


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
    subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def rotated(keys, turn):
    """The order of round TURN: the first round's order moved on by TURN places."""
    turn %= len(keys)
    return keys[turn:] + keys[:turn]


def fresh_machine(placed, started):
    """A new machine from the template with the installers PLACED in C:\\qz, Wine running; the
    seconds it took to make go to STARTED."""
    start = time.perf_counter()
    s = Scenario("install-benchmark", c_drive_mb=2560).__enter__()
    try:
        for source, name in placed:
            shutil.copy(source, os.path.join(s.qz_dir, name))
        s.start_wine()
        s.cmd("windows")  # the wineserver and the driver are up, as when the wizard is driven
    except BaseException:
        s.__exit__(None, None, None)
        raise
    started.append(time.perf_counter() - start)
    return s


def keep_machine(s, path):
    """A copy of the machine as it is (stopped first), outside the scenario, without the installers."""
    s.stop_wine()
    subprocess.run(["cp", "-a", s.prefix, path], check=True)
    qz = os.path.join(path, "drive_c", "qz")
    for name in os.listdir(qz):
        if name != "windriver.exe":
            os.remove(os.path.join(qz, name))


def use_machine(s, path):
    """Makes the scenario's machine a fresh copy of the machine keep_machine kept (stopped first)."""
    s.stop_wine()
    shutil.rmtree(s.prefix)
    subprocess.run(["cp", "-a", path, s.prefix], check=True)


def nsis_round(s, exe, source, label, wine_starts):
    """One silent NSIS installation into INSTALL_DIR, from `wine` to its exit; Wine's start of a
    trivial program on the same machine just before goes to WINE_STARTS."""
    wine_starts.append(timed(s.env, ["wine", r"C:\qz\windriver.exe"]))
    seconds = timed(s.env, ["wine", f"C:\\qz\\{exe}", "/S", f"/D={INSTALL_DIR}"])
    check_installed(source, s.host_path(INSTALL_DIR + "\\"), label)
    return seconds


def build_all(work, tree, peer_only):
    """The setup of 2.3 and 2.4 and the NSIS installers of both, side by side; returns the paths."""
    trees = {"tree": tree, "empty": os.path.join(work, "empty"), "next": os.path.join(work, "tree-2.4")}
    empty_copy(tree, trees["empty"])
    next_version(tree, trees["next"])
    exes, builds = {}, []
    if not peer_only:
        for key, source in ((SETUP, tree), (SETUP + "-2.4", trees["next"])):
            exes[key] = os.path.join(work, f"{key}.exe")
            builds.append(subprocess.Popen(
                [sys.executable, os.path.join(TOP, "tools", "mksetup", "mksetup.py"), "--no-check", "--tree", source,
                 "--out", exes[key], "--name-en", "Bench", "--name-ru", "Bench", "--long-en", "Bench",
                 "--long-ru", "Bench"], stdout=subprocess.DEVNULL))
    nsis = [(key, trees[kind]) for key, (_, _, kind) in PEERS.items()] + [(key + "-2.4", trees["next"])
                                                                          for key in COMPARED]
    for key, source in nsis:
        exes[key] = os.path.join(work, f"nsis-{key}.exe")
        script = os.path.join(work, f"nsis-{key}.nsi")
        with open(script, "w") as f:
            f.write(nsis_script(source, exes[key], PEERS[key.split("-")[0]][1], "NsisBench"))
        builds.append(subprocess.Popen(["makensis", "-V1", script], stdout=subprocess.DEVNULL))
    if any([b.wait() for b in builds]):
        raise RuntimeError("building the setup or an NSIS installer failed")
    return trees, exes


def main():
    peer_only = sys.argv[1:] == ["--peer-only"]
    if sys.argv[1:] and not peer_only:
        sys.exit("usage: run.py [--peer-only]")
    total_mb = int(os.environ.get("QZ_INSTALL_MB", "120"))
    rounds = max(1, int(os.environ.get("QZ_INSTALL_REPS", "3")))
    began = time.perf_counter()
    work = tempfile.mkdtemp(prefix="qzinstall-", dir="/dev/shm")
    try:
        tree = os.path.join(work, "tree")
        unpack_run.build_tree(tree, total_mb)
        with open(os.path.join(tree, "Main", DESCRIPTION_FILE), "w", newline="") as f:
            f.write(DESCRIPTION)
        files, size = tree_census(tree)
        counts = {section: len(os.listdir(os.path.join(tree, section))) for section in SUBDIRS}
        built = time.perf_counter()
        trees, exes = build_all(work, tree, peer_only)
        sizes = [f"{PEERS[k][0]} {os.path.getsize(exes[k]) / 1e6:.1f} MB" for k in PEERS]
        if not peer_only:
            sizes.insert(0, f"setup {os.path.getsize(exes[SETUP]) / 1e6:.1f} MB")
        print(f"built in {time.perf_counter() - built:.0f} s: " + ", ".join(sizes), flush=True)

        order = ([] if peer_only else [SETUP]) + list(PEERS)
        started, wine_starts = [], []  # seconds of every fresh machine, of every trivial program's start
        installs = {key: [] for key in order}  # per round: the setup's stages, NSIS's seconds
        kept = {}  # the machine each installer's first round left, for the upgrade
        for turn in range(rounds):
            print(f"installation round {turn + 1} of {rounds}: {', '.join(rotated(order, turn))}", flush=True)
            for key in rotated(order, turn):
                s = fresh_machine([(exes[key], "setup.exe" if key == SETUP else os.path.basename(exes[key]))],
                                  started)
                try:
                    # The same starting point for all: the destination directory exists (for the
                    # setup that spares the question whether to create it).
                    os.makedirs(s.host_path(INSTALL_DIR + "\\"))
                    if key == SETUP:
                        installs[key].append(timed_install(s))
                        check_installed(tree, s.host_path(INSTALL_DIR + "\\"), "the setup")
                    else:
                        installs[key].append(nsis_round(s, os.path.basename(exes[key]), trees[PEERS[key][2]],
                                                        PEERS[key][0], wine_starts))
                    if key in (SETUP,) + COMPARED and key not in kept:
                        date_back(s.host_path(INSTALL_DIR + "\\"))
                        kept[key] = os.path.join(work, f"machine-{key}")
                        keep_machine(s, kept[key])
                finally:
                    s.__exit__(None, None, None)

        # The upgrade: each round of each installer on a fresh copy of the machine its own first
        # installation left, every file dated back; the setup of 2.4, NSIS of the 2.4 tree.
        upgrades = {key: [] for key in kept}
        upgrade_order = [key for key in order if key in kept]
        s = fresh_machine([], started)
        try:
            for turn in range(rounds):
                print(f"upgrade round {turn + 1} of {rounds}: {', '.join(rotated(upgrade_order, turn))}", flush=True)
                for key in rotated(upgrade_order, turn):
                    use_machine(s, kept[key])
                    exe = exes[key + "-2.4"]
                    shutil.copy(exe, s.qz_dir)
                    s.start_wine()
                    s.cmd("windows")
                    root = s.host_path(INSTALL_DIR + "\\")
                    if key == SETUP:
                        upgrades[key].append(timed_upgrade(s, "C:\\qz\\" + os.path.basename(exe)))
                        label = "the setup's upgrade"
                    else:
                        label = PEERS[key][0] + " over its installation"
                        upgrades[key].append(nsis_round(s, os.path.basename(exe), trees["next"], label, wine_starts))
                    check_installed(trees["next"], root, label)
                    check_replaced(trees["next"], root, label)

            # Wine's cost of the setup's own file operations in directories as full as the sections.
            use_machine(s, kept[upgrade_order[-1]])
            shutil.rmtree(s.host_path(INSTALL_DIR + "\\"))
            shutil.copy(os.path.join(BIN_DIR, "filecost_bench.exe"), s.qz_dir)
            result = os.path.join(work, "filecost.txt")
            with open(result, "w") as out:  # a file: Wine's services keep a pipe open
                subprocess.run(["wine", r"C:\qz\filecost_bench.exe", r"C:\filecost"] +
                               [str(n) for n in counts.values()], env=s.env, stdout=out, check=True)
            with open(result) as f:
                filecost = {line[:14].strip(): float(line.split()[-4]) / 1000 for line in f if "per call" in line}
        finally:
            s.__exit__(None, None, None)
        report(files, size, counts, rounds, order, installs, upgrades, started, wine_starts, filecost,
               time.perf_counter() - began)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def fixed_pauses(files, steps):
    """The setup's fixed pauses in this run, in seconds, with how they were counted. Every file of the
    tree is copied (all components are always installed, into an empty directory or over files
    older than theirs). A step's pause counts when its status text showed; the pause after the
    service stops shows no text: it counts when the blank line between the disk-space check and
    the copying lasted that long."""
    texts = [step[0] for step in steps]
    paused = [t for t in texts if t.startswith(PAUSED_STATUSES)]
    stops = 0
    for before, (text, seconds, _), after in zip(texts, steps[1:], texts[2:]):
        if before.startswith(DISK_SPACE) and text == "" and after == COPYING:
            stops = seconds >= PAUSE_AFTER_STOPS / 1000
    total = (files * PAUSE_PER_FILE + (len(paused) + 1) * PAUSE_STEP + stops * PAUSE_AFTER_STOPS) / 1000
    how = (f"{files:,} x {PAUSE_PER_FILE} ms + {len(paused) + 1} x {PAUSE_STEP} ms"
           f" ({', '.join(t.rstrip(' .') for t in paused)}, end of the sequence)"
           + (f" + {PAUSE_AFTER_STOPS} ms after the service stops" if stops else
              "; no pause after service stops: that step did not run"))
    return total, how


def stats(values):
    return min(values), statistics.median(values)


def row(label, values, width=58):
    low, mid = stats(values)
    return f"{label:{width}s} {low:8.2f} {mid:8.2f}"


def ratio_row(label, ours, theirs, width=58):
    """Round by round figures against another's: the ratio of the minimums and of the medians."""
    (a, b), (c, d) = stats(ours), stats(theirs)
    return f"{label:{width}s} {a / c:8.2f} {b / d:8.2f}"


def report(files, size, counts, rounds, order, installs, upgrades, started, wine_starts, filecost, took):
    sections = ", ".join(f"{name} {n:,}" for name, n in counts.items())
    wine = statistics.median(wine_starts)
    ours = SETUP in installs
    first = [", ".join(rotated(order, turn)) for turn in range(min(rounds, len(order)))]
    lines = [f"payload: {files:,} files, {size / 1e6:.1f} MB in 3 sections ({sections}); Wine on tmpfs;"
             f" {rounds} round{'s' if rounds != 1 else ''}; {took / 60:.1f} min in all", "",
             "fairness:",
             f"  the same files in the same layout for all: the sections Main, Bases, Tools into {INSTALL_DIR},"
             f" {INSTALL_DIR}\\Bases, {INSTALL_DIR}\\Tools, the directory there before; NSIS with SetOverwrite on",
             f"  every round of every installer on a fresh machine: a new copy of the template prefix on its own"
             f" tmpfs, Xvfb and wineserver ({stats(started)[1]:.2f} s to make, median, outside every time);"
             " an upgrade on a fresh copy of the machine its installer's first round left",
             "  the order rotates between rounds: " + "; ".join(first),
             f"  Wine's start and exit of a trivial program, on the same machine just before each NSIS run:"
             f" min {min(wine_starts):.2f} s, median {wine:.2f} s. NSIS is timed from `wine` to its exit, Wine's start"
             " in it; the setup from its welcome page's Next in its running process. The ratios and the goal"
             " take the median Wine start off NSIS's times", "",
             f"{'fresh installation, seconds':58s} {'min':>8s} {'median':>8s}"]
    peer = {key: [t - wine for t in installs[key]] for key in PEERS}  # NSIS without Wine's start
    if ours:
        steps_of, net, total, fixed = [], [], [], []
        for unpack, sequence, changes in installs[SETUP]:
            copy, rest, steps = sequence_stages(sequence, changes)
            pauses, how = fixed_pauses(files, steps)
            steps_of.append((unpack + sequence, unpack, copy, rest, steps, changes))
            total.append(unpack + sequence)
            fixed.append(pauses)
            net.append(unpack + sequence - pauses)
        lines += [row("setup: unpack (welcome Next to destination page)", [r[1] for r in steps_of]),
                  row("setup: copy", [r[2] for r in steps_of]),
                  row("setup: rest of the install sequence", [r[3] for r in steps_of]),
                  row("setup: all three, with its fixed pauses", total),
                  row("setup: its fixed pauses", fixed),
                  f"  ({how})",
                  row("setup: without the fixed pauses", net)]
        if min(r[2] for r in steps_of) < files * PAUSE_PER_FILE / 1000:
            lines.append("  (the copy took less than its pauses: the copy step does not pause"
                         f" {PAUSE_PER_FILE} ms per file)")
    else:
        lines.append("setup: not run (--peer-only)")
    for key in PEERS:
        lines.append(row(f"{PEERS[key][0]} /S, start to exit", installs[key]))
    lines.append(row("Wine start and exit of a trivial program", wine_starts))
    if ours:
        lines += ["", f"{'setup without pauses / NSIS without the Wine start':58s} {'min':>8s} {'median':>8s}"]
        lines += [ratio_row(f"  / {PEERS[key][0]}", net, peer[key]) for key in COMPARED]
        goal = [p + GOAL_SHARE * t for p, t in zip(fixed, peer[GOAL_PEER])]
        verdict = lambda a, b: "met" if a <= b else "not met"  # noqa: E731
        (low, mid), (goal_low, goal_mid) = stats(total), stats(goal)
        lines.append(f"goal, setup with pauses <= pauses + {GOAL_SHARE} x {PEERS[GOAL_PEER][0]}:"
                     f" min {low:.2f} s against {goal_low:.2f} s, {verdict(low, goal_low)};"
                     f" median {mid:.2f} s against {goal_mid:.2f} s, {verdict(mid, goal_mid)}")

    lines += ["", f"{'upgrade 2.3 -> 2.4 over a complete installation, seconds':58s} {'min':>8s} {'median':>8s}"]
    upeer = {key: [t - wine for t in upgrades[key]] for key in COMPARED}
    if ours:
        up_total, up_fixed = [], []
        for seconds, changes in upgrades[SETUP]:
            _, _, steps = sequence_stages(seconds, changes)
            pauses, up_how = fixed_pauses(files, steps)
            up_total.append(seconds)
            up_fixed.append(pauses)
        up_net = [t - p for t, p in zip(up_total, up_fixed)]
        lines += [row("setup: the upgrade question's Yes to the finish page", up_total),
                  row("setup: its fixed pauses", up_fixed), f"  ({up_how})",
                  row("setup: without the fixed pauses", up_net)]
    for key in COMPARED:
        lines.append(row(f"{PEERS[key][0]} /S over its own installation", upgrades[key]))
    if ours:
        lines += ["", f"{'setup without pauses / NSIS without the Wine start':58s} {'min':>8s} {'median':>8s}"]
        lines += [ratio_row(f"  / {PEERS[key][0]}", up_net, upeer[key]) for key in COMPARED]
        lines.append(f"setup's cost per replaced file (median): {statistics.median(up_total) / files * 1000:.2f} ms"
                     f" with its pauses, {statistics.median(up_net) / files * 1000:.2f} ms without;"
                     f" {PEERS[GOAL_PEER][0]} {statistics.median(upeer[GOAL_PEER]) / files * 1000:.2f} ms; the setup"
                     f" {(statistics.median(up_net) - statistics.median(upeer[GOAL_PEER])) / files * 1000:+.2f} ms"
                     " more per file")

    # NSIS creating the same names empty: its cost per file under Wine, whatever is in the file.
    per_file = statistics.median(peer["empty"]) / files
    lines += ["", "cost per file under Wine, in directories as full as the sections (ms):",
              f"  {'NSIS creating the files empty (median, without the start)':58s} {per_file * 1000:6.3f}"]
    lines += [f"  {stage + ' (filecost_bench)':58s} {seconds * 1000:6.3f}" for stage, seconds in filecost.items()]
    if ours:
        ours_files = files * sum(times * filecost[stage] for stage, times in SETUP_FILE_OPERATIONS)
        formula = " + ".join(stage if times == 1 else f"{times} x {stage}" for stage, times in SETUP_FILE_OPERATIONS)
        lines.append(f"setup's file operations under Wine: {ours_files:.2f} s ({files:,} x ({formula}))")
        lines.append(f"left without the cost per file (medians): setup {statistics.median(net) - ours_files:.2f} s, "
                     + ", ".join(f"{PEERS[k][0]} {statistics.median(peer[k]) - files * per_file:.2f} s"
                                 for k in COMPARED))
        pause = filecost["pause per file"] * 1000 - PAUSE_PER_FILE
        lines.append(f"(a {PAUSE_PER_FILE} ms pause lasts {pause:+.2f} ms more under Wine:"
                     f" {files * pause / 1000:.2f} s in all,"
                     " left in the setup's time)")
        # The install sequence of the setup's fastest round.
        fastest = min(steps_of, key=lambda r: r[0])
        lines += ["", "install sequence of the setup's fastest round by status text (seconds, times shown):"]
        lines += [f"  {(text or '(blank)')[:44]:44s} {seconds:8.2f} {shown:6d}" for text, seconds, shown in fastest[4]]
    text = "\n".join(lines) + "\n"
    print(text, end="")
    os.makedirs(os.path.dirname(OUT_FILE), exist_ok=True)
    if ours:
        with open(TRACE_FILE, "w") as f:
            f.writelines(f"{ms:10.1f} {text}\n" for ms, text in fastest[5][:-1])
    with open(OUT_FILE, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
