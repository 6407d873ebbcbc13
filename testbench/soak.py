#!/usr/bin/env python3
"""Soak test of the journal: runs of the sample setup cut at seeded random
moments, beside the fixed kill points of QZ_FAULT_POINT.

Each cut takes a machine holding the sample's 2.3 (installed locally, or in
network mode onto the machine itself through its administrative shares),
starts an unattended upgrade to sample-2.4-full.exe, a removal, a full
removal or a network upgrade, and cuts it once the run's journal or log has
reached a line drawn at random (up to the count that an uncut run of the
same kind reached), or at a time after its start drawn up to the uncut
run's: the setup's process killed, or the whole machine stopped at once
(`wineserver -k`, a power cut; the next start is a restart). A recovery cut
also cuts the next start, a given time after it has begun to roll the
journal back. Then the setup starts once more: either the same run again,
which must end 0 with its work done, or the recovery start that the journal's
section of docs/admin.md tells (the wizard, the recovery's box answered, Cancel),
which must end with Cancel's code. The machine must then hold exactly the
old installation or exactly the new one: every file and its bytes, the
directories, the registry value, the entry in the list of programs with the
kept setup, the services with their configuration, the Start Menu items; no
name of ours (~qz*), no journal, no unpack directory.

usage: soak.py [--seeds N,...] [--cuts N] [--kinds upgrade,removal,full,network,recovery] [--template xp32]
Prints each cut, then "N cut, M recovered exactly" and the diff of each
miss; the exit status is 1 when a cut missed. The same seed gives the same
cuts (kinds, moments and next starts); each seed draws --cuts of them.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from resource_ids import setup_constant, setup_string  # noqa: E402
from wizard import CANCEL, FIXTURES, SETUP, Machine, Page, Wizard, computer, host, read_ini, readback, \
    shared_machine  # noqa: E402

KEY = setup_string("SETUP_REG_KEY")
DESCRIPTION = setup_string("SETUP_DESCRIPTION_FILE")
VALUE = "ServerPath"  # the sample's RegBasePath
ENTRY_NAME = setup_string("SETUP_PROGRAMS_PREFIX") + VALUE
ENTRY = setup_string("SETUP_PROGRAMS_KEY") + "\\" + ENTRY_NAME
ENTRY_VALUES = ("DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "UninstallString",
                "QuietUninstallString")
SETUP_DIR = "C:\\windows\\" + setup_string("SETUP_JOURNAL_DIR") + "\\"
JOURNAL = SETUP_DIR + setup_string("SETUP_JOURNAL_FILE")
LOGS = SETUP_DIR + "Logs"
FOLDER = "C:\\QZ\\Server\\"  # the sample's directory on the XP machine, also in network mode
SERVICES = ("QzAcquisition", "QzArchive")
SERVICE_LOGS = {"qzsvc.log", "Archive\\qzarc.log"}  # what the running services write
PRODUCT_FOLDER = "QZ Server"  # the sample's Start Menu folder among the common programs (CSIDL 23)
CANCELLED = setup_constant("SETUP_EXIT_CANCELLED")
NOTHING_TO_REMOVE = setup_constant("SETUP_EXIT_UNINSTALL_STOPPED")
UPGRADE = r"C:\qz\sample-2.4-full.exe"
RUNNING = 4

# kind: (machine, setup, its switches); network runs name the machine.
KINDS = {
    "upgrade": ("local", UPGRADE, ("-silent",)),
    "removal": ("local", SETUP, ("-silent", "-remove")),
    "full": ("local", SETUP, ("-silent", "-remove=full")),
    "network": ("network", UPGRADE, ("-silent", "-ni{name}")),
    "recovery": ("local", UPGRADE, ("-silent",)),  # the upgrade cut, then its recovery cut too
}
RECOVERY_BEGINS = "startup: setupOpenServiceManager: ok"  # the log's line before the roll back


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def lines_of(path):
    try:
        with open(path, "rb") as f:
            return f.read().count(b"\r\n")
    except OSError:
        return 0


def log_names(s):
    logs = host(s, LOGS)
    return set(os.listdir(logs)) if os.path.isdir(logs) else set()


def unix_pid(s, exe):
    """The host process of the program exe running in the machine."""
    name = exe.rsplit("\\", 1)[-1].lower().encode()
    wanted = b"WINEPREFIX=" + s.prefix.encode() + b"\0"
    for _ in range(200):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")[0].lower()
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environ = f.read()
            except OSError:
                continue
            if command.endswith(name) and wanted in environ:
                return int(pid)
        time.sleep(0.01)
    return None


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] not in "ZX"
    except OSError:
        return False


def power_cut(s):
    """Every program of the machine ends at once (the wineserver killed);
    the next command starts the machine again, as a restarted computer."""
    subprocess.run(["wineserver", "-k"], env=s.env, stderr=subprocess.DEVNULL)
    # The old server must be gone before the machine starts again.
    subprocess.run(["wineserver", "-w"], env=s.env, stderr=subprocess.DEVNULL, timeout=60)
    for driver in [s.driver] + s.other_drivers:
        if driver:
            driver.kill()
            driver.wait()
            driver.stdout.close()
    s.driver, s.other_drivers = None, []


def cut(s, how, pid):
    """Ends the run at once: its process killed (then the code that Wine
    reports for it, which is 0 whatever the run had done), or also the whole
    machine stopped after it (None). The kill comes first either way: the
    wineserver takes a while to end its programs, and the run would go on."""
    os.kill(pid, signal.SIGKILL)
    if how == "kill":
        return s.wait_exit(30)
    power_cut(s)
    return None


class Soak:
    """The machines of the cuts (kept copies), the uncut runs to compare
    with, and the cuts themselves."""

    def __init__(self, s, kinds, log):
        self.s = s
        self.say = log
        self.name = None  # the machine's computer name, for network mode
        self.bases = {}  # machine: the state of its 2.3 installation
        self.refs = {}  # kind: (the state after an uncut run, its journal lines, log lines, seconds)
        self.kinds = kinds

    # --- the machine's state ---------------------------------------------
    def state(self, settle_like=None):
        """What the comparison looks at; services read once their states
        settle as settle_like's (a start may still be on its way)."""
        files, dirs, ours = self.installed()
        services, value, entry, programs = self.registered(settle_like)
        links = self.links(programs + "\\" + PRODUCT_FOLDER)
        ours += [PRODUCT_FOLDER + "\\" + n for n in links if n.lower().startswith("~qz")]
        kept = host(self.s, SETUP_DIR + ENTRY_NAME + "\\setup.exe")
        return {"files": files, "dirs": dirs, "services": services, "value": value, "entry": entry,
                "kept setup": digest(kept) if os.path.isfile(kept) else None, "links": links,
                "ours": sorted(ours), **self.leftovers()}

    def installed(self):
        """{file: SHA-1} below the installation directory (the record as its
        INI without the installation time; not what the services write),
        its directories, and the names of ours among them."""
        top = host(self.s, FOLDER)
        files, dirs, ours = {}, [], []
        for here, subdirs, names in os.walk(top):
            for name in subdirs + names:
                path = os.path.join(here, name)
                relative = os.path.relpath(path, top).replace("/", "\\")
                if name.lower().startswith("~qz"):
                    ours.append(FOLDER + relative)
                if os.path.isdir(path):
                    dirs.append(relative)
                elif relative not in SERVICE_LOGS:
                    files[relative] = digest(path)
        if DESCRIPTION in files:
            ini = read_ini(os.path.join(top, DESCRIPTION))
            ini.get("info", {}).pop("insttime", None)
            files[DESCRIPTION] = ini
        return files, sorted(dirs), ours

    def registered(self, settle_like):
        """The services, the registry value, the entry in the list of
        programs, and the common programs folder, read inside the machine."""
        queries = [q for name in SERVICES for q in ("service", name)]
        queries += ["regsz", KEY, VALUE] + [q for name in ENTRY_VALUES for q in ("regsz", ENTRY, name)]
        queries += ["folder", "23"]
        for _ in range(30):
            replies = readback(self.s, *queries)
            services = {}
            for name, reply in zip(SERVICES, replies):
                services[name] = {k: reply.get(k) for k in ("code", "binary", "start", "display", "type", "state")}
                services[name]["dependencies"] = reply.get("dependencies", [])[:1]
            states = {n: v["state"] for n, v in services.items()}
            if settle_like:
                if states == {n: v["state"] for n, v in settle_like["services"].items()}:
                    break
            elif all(v["code"] or v["state"] == RUNNING for v in services.values()):
                break
            time.sleep(0.5)
        texts = [r.get("text", f"missing ({r.get('code')})") for r in replies[len(SERVICES):-1]]
        return services, texts[0], dict(zip(ENTRY_VALUES, texts[1:])), replies[-1]["path"]

    def links(self, folder):
        """{name: (target, arguments)} of the shortcuts in a Start Menu folder."""
        path = host(self.s, folder)
        names = sorted(os.listdir(path)) if os.path.isdir(path) else []
        if not names:
            return {}
        replies = readback(self.s, *[q for name in names for q in ("link", folder + "\\" + name)])
        return {name: (r.get("target"), r.get("arguments")) for name, r in zip(names, replies)}

    def leftovers(self):
        """The run's own files beside the journal (the logs and the kept
        setup's directory are not), and the unpack directories."""
        setup_dir = host(self.s, SETUP_DIR)
        journal = sorted(set(os.listdir(setup_dir)) - {"Logs", ENTRY_NAME}) if os.path.isdir(setup_dir) else []
        unpacked = ["C:\\" + n for n in os.listdir(host(self.s, "C:\\")) if n.upper().startswith("$QZSRVS$")]
        drive_d = os.path.join(self.s.root, "drive_d")  # the network machine's second disk
        if os.path.isdir(drive_d):
            unpacked += ["D:\\" + n for n in os.listdir(drive_d) if n.upper().startswith("$QZSRVS$")]
        return {"journal": journal, "unpacked": unpacked}

    # --- the machines and the uncut runs ----------------------------------
    def prepare(self):
        s = self.s
        shutil.copy(os.path.join(FIXTURES, os.path.basename(UPGRADE.replace("\\", "/"))), s.qz_dir)
        machines = {KINDS[k][0] for k in self.kinds}
        s.save_machine("fresh")
        for machine in sorted(machines):
            self.restore("fresh")
            args = ("-silent",)
            if machine == "network":
                self.name = computer(s)
                shared_machine(s, self.name)
                args += ("-ni" + self.name,)
            code = self.run_to_end(SETUP, args)
            assert code == 0, f"the 2.3 installation ({machine}) ended {code}"
            s.save_machine(machine)
            self.bases[machine] = self.state()
        for kind in dict.fromkeys(self.reference(k) for k in self.kinds):
            machine, exe, args = self.command(kind)
            self.restore(machine)
            began = time.monotonic()
            code, journal, log = self.watched(exe, args)
            seconds = time.monotonic() - began
            assert code == 0, f"the uncut {kind} ended {code}"
            self.refs[kind] = (self.state(), journal, log, seconds)
            self.say(f"uncut {kind}: {seconds:.1f} s, {journal} journal lines, {log} log lines")

    @staticmethod
    def reference(kind):
        """The uncut run that a kind of cut compares with."""
        return "upgrade" if kind == "recovery" else kind

    def restore(self, machine):
        """The machine as it was kept, its second disk (beside the prefix) emptied too."""
        self.s.restore_machine(machine)
        drive_d = os.path.join(self.s.root, "drive_d")
        if os.path.isdir(drive_d):
            shutil.rmtree(drive_d)
            os.makedirs(drive_d)

    def command(self, kind):
        machine, exe, args = KINDS[kind]
        return machine, exe, tuple(a.format(name=self.name) for a in args)

    def run_to_end(self, exe, args, timeout=300):
        self.s.start(*args, exe=exe)
        return self.s.wait_exit(timeout)

    def watched(self, exe, args, until=None):
        """Starts the setup; follows its journal and its log until until(journal
        lines, log lines) holds (then returns, the run going on) or the run
        ends (until also gets the run's log, once there). Returns (exit code or None while it runs, the most journal
        lines seen, log lines seen)."""
        s = self.s
        before = log_names(s)
        s.start(*args, exe=exe)
        pid = unix_pid(s, exe)
        self.pid = pid
        journal = lines = 0
        log = None
        deadline = time.monotonic() + 300
        while time.monotonic() < deadline:
            journal = max(journal, lines_of(host(s, JOURNAL)))
            if log is None:
                new = sorted(log_names(s) - before)
                log = os.path.join(host(s, LOGS), new[0]) if new else None
            lines = lines_of(log) if log else 0
            if until and until(journal, lines, log):
                return None, journal, lines
            if pid is None or not alive(pid):
                break
            time.sleep(0.002)
        return s.wait_exit(60), journal, lines

    # --- one cut -----------------------------------------------------------
    def plan(self, rng):
        """One cut as the seed draws it: (kind, moment, how, next start,
        the recovery's cut)."""
        kind = rng.choice(self.kinds)
        _, journal, log, seconds = self.refs[self.reference(kind)]
        draw = rng.random()
        source = "journal" if draw < 0.6 and journal else "log" if draw < 0.85 else "ms"
        moment = (source, rng.randint(1, {"journal": journal, "log": log, "ms": int(seconds * 1000)}[source]))
        how = rng.choice(("kill", "wineserver -k"))
        then = rng.choice(("again", "recover"))
        recovery = (rng.choice(("kill", "wineserver -k")), rng.randint(0, 1500)) if kind == "recovery" else None
        return kind, moment, how, then, recovery

    def one(self, plan):
        """Runs one cut; returns (cut at all, the miss's text or None)."""
        kind, (source, at), how, then, recovery = plan
        s = self.s
        machine, exe, args = self.command(kind)
        self.restore(machine)
        old = self.bases[machine]
        new = self.refs[self.reference(kind)][0]
        began = time.monotonic()
        reached = {"journal": lambda j, n, log: j >= at, "log": lambda j, n, log: n >= at,
                   "ms": lambda j, n, log: time.monotonic() - began >= at / 1000}[source]
        code, journal, lines = self.watched(exe, args, until=reached)
        if code is not None:
            return False, None  # it ended before the moment came
        cut(s, how, self.pid)
        notes = [f"cut at {journal} journal / {lines} log lines, {time.monotonic() - began:.2f} s"]
        if recovery:
            recovery_how, delay = recovery
            began = []
            before = log_names(s)
            ended, _, _ = self.watched(exe, args, until=lambda j, n, log: self.recovery_began(log, began, delay))
            if ended is None:
                reported = cut(s, recovery_how, self.pid)
                notes.append(f"recovery cut {delay} ms after it began (reported as ended {reported}, its log "
                             f"ending {self.logged_exit(before)!r})")
            else:
                notes.append(f"the recovery start ended {ended} before its cut")
        before = log_names(s)
        if then == "again":
            code = self.run_to_end(exe, args)
            got = self.state(settle_like=new)
            expected = {"new": new} if code == 0 else {"old": old, "new": new}
            told = f"the same run again ended {code}"
            # A removal that the cut let finish finds nothing to remove.
            ended_well = code == 0 or (code == NOTHING_TO_REMOVE and "remove" in args[-1] and got == new)
        else:
            code, boxes = self.recovery_start(machine)
            got = self.state(settle_like=old)
            expected = {"old": old, "new": new}
            told = f"the recovery start ended {code}, boxes {boxes}"
            ended_well = code == CANCELLED
        # Wine reports 0 for a program that a signal ended: a code counts
        # only when the run's own log ends with it.
        logged = self.logged_exit(before)
        if not logged.startswith(f"exit: code {code} ("):
            return True, "; ".join(notes) + f"; {told}, but its log ends with {logged!r}\n" + self.diff_nearest(
                got, expected)
        if not ended_well:
            return True, "; ".join(notes) + f"; {told}\n" + self.diff_nearest(got, expected)
        if any(got == state for state in expected.values()):
            self.say("    " + "; ".join(notes) + f"; {told}: " + next(n for n, st in expected.items() if st == got))
            return True, None
        return True, "; ".join(notes) + f"; {told}\n" + self.diff_nearest(got, expected)

    def logged_exit(self, before):
        """The last line of the one log that appeared since before (without its time)."""
        new = sorted(log_names(self.s) - before)
        if len(new) != 1:
            return f"{len(new)} new logs"
        with open(os.path.join(host(self.s, LOGS), new[0]), "rb") as f:
            lines = f.read().decode("utf-8", "replace").split("\r\n")
        return lines[-2][24:] if len(lines) > 1 else ""

    @staticmethod
    def recovery_began(log, began, delay_ms):
        """True delay_ms after the log of the running start names the step before the roll back."""
        if not began:
            if not log:
                return False
            with open(log, "rb") as f:
                if RECOVERY_BEGINS.encode() not in f.read():
                    return False
            began.append(time.monotonic())
        return time.monotonic() - began[0] >= delay_ms / 1000

    def recovery_start(self, machine):
        """The setup started as an administrator would, the wizard's first page
        cancelled: the boxes on the way answered OK; (exit code, their texts)."""
        args = ("-ni" + self.name,) if machine == "network" else ()
        wizard = Wizard(self.s, SETUP, *args)
        boxes = []
        while not isinstance(seen := wizard.wait("welcome"), Page):
            if seen is None:
                return wizard.exit_code, boxes
            boxes.append(seen.text)
            wizard.answer(seen, "OK")
        wizard.press(CANCEL)
        later, code = wizard.end()
        return code, boxes + [b.text for b in later]

    @staticmethod
    def diff_nearest(got, expected, shown=12):
        """What differs from each expected state, the nearer first."""
        def short(value):
            text = repr(value)
            return text if len(text) <= 100 else text[:97] + "..."

        def differences(want):
            out = []
            for key in want:
                a, b = want[key], got[key]
                if a == b:
                    continue
                if isinstance(a, dict) and isinstance(b, dict):
                    for name in sorted(set(a) | set(b)):
                        x, y = a.get(name, "-"), b.get(name, "-")
                        if isinstance(x, dict) and isinstance(y, dict):  # a service: what differs of it
                            x, y = ({k: v for k, v in d.items() if x.get(k) != y.get(k)} for d in (x, y))
                        if x != y:
                            out.append(f"    {key} {name}: expected {short(x)}, got {short(y)}")
                elif isinstance(a, list) and isinstance(b, list):
                    out += [f"    {key}: missing {x!r}" for x in a if x not in b]
                    out += [f"    {key}: extra {x!r}" for x in b if x not in a]
                else:
                    out.append(f"    {key}: expected {short(a)}, got {short(b)}")
            return out
        text = []
        for name, lines in sorted(((n, differences(st)) for n, st in expected.items()), key=lambda x: len(x[1])):
            text.append(f"  against the {name} installation, {len(lines)} differences:")
            text += lines[:shown] + ([f"    ... {len(lines) - shown} more"] if len(lines) > shown else [])
        return "\n".join(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", default="1", help="seeds, comma-separated; each draws --cuts cuts")
    parser.add_argument("--cuts", type=int, default=8)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--template", default="xp32")
    opts = parser.parse_args()
    kinds = opts.kinds.split(",")
    unknown = set(kinds) - set(KINDS)
    if unknown:
        parser.error(f"unknown kinds {sorted(unknown)}; known: {', '.join(KINDS)}")
    seeds = [int(seed) for seed in opts.seeds.split(",")]
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))  # the machine is removed on the way out
    began = time.monotonic()
    cuts, misses = 0, []
    with Machine(f"soak-{seeds[0]}", opts.template) as s:
        soak = Soak(s, [k for k in KINDS if k in kinds], lambda text: print(text, flush=True))
        soak.prepare()
        for seed in seeds:
            rng = random.Random(seed)
            for i in range(opts.cuts):
                plan = soak.plan(rng)
                print(f"seed {seed} cut {i + 1}: {plan}", flush=True)
                done, miss = soak.one(plan)
                cuts += done
                if miss:
                    misses.append((seed, i + 1, plan, miss))
                    print("  MISS " + miss, flush=True)
                elif not done:
                    print("    the run ended before its moment: not cut", flush=True)
    print(f"\n{cuts} cut, {cuts - len(misses)} recovered exactly (seeds {opts.seeds}, {opts.cuts} cuts each, "
          f"{time.monotonic() - began:.0f} s)")
    for seed, number, plan, miss in misses:
        print(f"\nmiss at seed {seed} cut {number} {plan}:\n{miss}")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
