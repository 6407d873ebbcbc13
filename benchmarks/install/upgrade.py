#!/usr/bin/env python3
"""What the journal costs an upgrade (see upgrade.sh): the same upgrade of the
installation benchmark's product, from 2.3 to 2.4, made by this build's setup
and by the setup of the commit before the journal, on the same machine, in
the same run."""
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import time
import types

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
install_run = types.SimpleNamespace(**runpy.run_path(os.path.join(TOP, "benchmarks", "install", "run.py")))
Scenario = install_run.Scenario

OUT_FILE = os.path.join(TOP, "build", "benchmarks", "upgrade.txt")
JOURNAL_SOURCE = "setup/engine/journal.cpp"


def git(*args):
    return subprocess.run(["git", "-C", TOP, *args], check=True, capture_output=True, text=True).stdout.strip()


def before_the_journal():
    """The commit before the one that brought the journal in."""
    added = git("log", "--format=%H", "--diff-filter=A", "--", JOURNAL_SOURCE).splitlines()
    if not added:
        raise RuntimeError(f"no commit adds {JOURNAL_SOURCE}")
    return git("rev-parse", added[-1] + "^")


def build_kit(revision, work):
    """The setup builder's kit of REVISION, built from its tree alone; returns its directory."""
    source = os.path.join(work, "source")
    os.makedirs(source)
    archive = subprocess.Popen(["git", "-C", TOP, "archive", revision], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
    if archive.wait():
        raise RuntimeError(f"git archive {revision} failed")
    os.symlink(os.path.join(TOP, "third_party"), os.path.join(source, "third_party"))
    build = os.path.join(source, "build")
    subprocess.run(["cmake", "-S", source, "-B", build, f"-DCMAKE_TOOLCHAIN_FILE={source}/cmake/mingw-i686.cmake",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "setupkit", f"-j{os.cpu_count()}"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "kit")


def make_setup(tree, out, kit=None):
    # The benchmark's stand-in description is not a product's: built as it is.
    subprocess.run([sys.executable, os.path.join(TOP, "tools", "mksetup", "mksetup.py"), "--no-check", "--tree", tree,
                    "--out", out,
                    "--name-en", "Bench", "--name-ru", "Bench", "--long-en", "Bench", "--long-ru", "Bench"]
                   + (["--kit", kit] if kit else []), check=True, stdout=subprocess.DEVNULL)


def main():
    total_mb = int(os.environ.get("QZ_INSTALL_MB", "120"))
    runs = int(os.environ.get("QZ_INSTALL_REPS", "1"))
    against = sys.argv[1] if len(sys.argv) > 1 else before_the_journal()
    work = tempfile.mkdtemp(prefix="qzupgrade-", dir="/dev/shm")
    try:
        built = time.perf_counter()
        old_kit = build_kit(against, os.path.join(work, "old"))
        tree = os.path.join(work, "tree")
        install_run.unpack_run.build_tree(tree, total_mb)
        description = os.path.join(tree, "Main", install_run.DESCRIPTION_FILE)
        with open(description, "w", newline="") as f:
            f.write(install_run.DESCRIPTION)
        files, size = install_run.tree_census(tree)
        make_setup(tree, os.path.join(work, "setup-2.3.exe"))
        # The same files one version on: every one is replaced (none is newer than its source).
        with open(description, "w", newline="") as f:
            f.write(install_run.DESCRIPTION.replace("Version=2.3", "Version=2.4"))
        setups = {"with the journal": os.path.join(work, "journal.exe"),
                  f"before it ({against[:10]})": os.path.join(work, "before.exe")}
        make_setup(tree, setups["with the journal"])
        make_setup(tree, setups[f"before it ({against[:10]})"], old_kit)
        print(f"built in {time.perf_counter() - built:.0f} s: {files:,} files, {size / 1e6:.1f} MB")

        times = {label: None for label in setups}
        with Scenario("upgrade-benchmark", c_drive_mb=2560) as s:
            for label, exe in setups.items():
                shutil.copy(exe, s.qz_dir)
            shutil.copy(os.path.join(work, "setup-2.3.exe"), os.path.join(s.qz_dir, "setup.exe"))
            os.makedirs(s.host_path(install_run.INSTALL_DIR + "\\"))
            install_run.timed_install(s)
            install_run.date_back(s.host_path(install_run.INSTALL_DIR + "\\"))
            s.save_machine("2.3")
            # Each build in turn on the machine as 2.3 left it, so that neither gains from the other's warm caches.
            for _ in range(runs):
                for label, exe in setups.items():
                    s.restore_machine("2.3")
                    seconds, _ = install_run.timed_upgrade(s, "C:\\qz\\" + os.path.basename(exe))
                    install_run.check_installed(tree, s.host_path(install_run.INSTALL_DIR + "\\"), label)
                    install_run.check_replaced(tree, s.host_path(install_run.INSTALL_DIR + "\\"), label)
                    times[label] = seconds if times[label] is None else min(times[label], seconds)
        report(files, size, times, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report(files, size, times, runs):
    (journal, with_it), (before, without) = times.items()
    lines = [f"upgrade of {files:,} files, {size / 1e6:.1f} MB, every one replaced; Wine on tmpfs; best of {runs}",
             "", f"{'install sequence, upgrade question to finish page':50s} {'seconds':>8s}",
             f"{'setup ' + journal:50s} {with_it:8.2f}",
             f"{'setup ' + before:50s} {without:8.2f}", "",
             f"ratio with / without the journal: {with_it / without:.2f}",
             f"the journal's cost per file: {(with_it - without) / files * 1000:+.2f} ms"]
    text = "\n".join(lines) + "\n"
    print(text, end="")
    os.makedirs(os.path.dirname(OUT_FILE), exist_ok=True)
    with open(OUT_FILE, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
