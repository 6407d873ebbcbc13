#!/usr/bin/env python3
"""Driver of the unpacking benchmark (see run.sh)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "testbench"))
from testbench import BIN_DIR, Scenario  # noqa: E402
from resource_ids import setup_string  # noqa: E402

SOURCES = {"Main": "/usr/lib/x86_64-linux-gnu", "Bases": "/usr/share", "Tools": "/usr/bin"}


def build_tree(root, total_mb):
    """Three sections of plain files copied from the machine, in a fixed order, under names
    that every Windows code page can hold."""
    budget = total_mb * 1024 * 1024 // len(SOURCES)
    files = size = 0
    for section, source in SOURCES.items():
        target = os.path.join(root, section)
        os.makedirs(target)
        used = 0
        for dirpath, dirnames, names in sorted(os.walk(source)):
            dirnames.sort()
            for name in sorted(names):
                path = os.path.join(dirpath, name)
                if used >= budget or not os.path.isfile(path) or os.path.islink(path):
                    continue
                length = os.path.getsize(path)
                if length == 0 or length > 8 * 1024 * 1024:
                    continue
                flat = re.sub(r'[^ -~]|[<>:"/\\|?*]', "_", f"{files:05d}_{name}")[:100]
                shutil.copyfile(path, os.path.join(target, flat))
                used += length
                files += 1
        size += used
    shutil.copyfile(os.path.join(TOP, "sample", "tree", "Main", "readme.txt"), os.path.join(root, "Main", "readme.txt"))
    with open(os.path.join(root, "Main", setup_string("SETUP_DESCRIPTION_FILE")), "w") as f:
        f.write("[Info]\r\nVersion=2.3\r\n")
    return files, size


def best_of(runs, action):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        action()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    total_mb = int(os.environ.get("QZ_UNPACK_MB", "120"))
    runs = int(os.environ.get("QZ_UNPACK_REPS", "3"))
    work = tempfile.mkdtemp(prefix="qzunpack-", dir="/dev/shm")
    try:
        tree = os.path.join(work, "tree")
        files, size = build_tree(tree, total_mb)
        setup = os.path.join(work, "big-setup.exe")
        subprocess.run([sys.executable, os.path.join(TOP, "tools", "mksetup", "mksetup.py"), "--no-check", "--tree", tree, "--out",
                        setup, "--name-en", "Bench", "--name-ru", "Bench", "--long-en", "Bench", "--long-ru",
                        "Bench"], check=True, stdout=subprocess.DEVNULL)
        print(f"payload: {files} files, {size / 1e6:.1f} MB in 3 sections; setup {os.path.getsize(setup) / 1e6:.1f} MB")
        tar = os.path.join(work, "tree.tar")
        subprocess.run(["tar", "cf", tar, "-C", tree, "."], check=True)
        subprocess.run(["lzop", "-3", "-f", "-o", tar + ".lzo", tar], check=True)
        os.remove(tar)

        with Scenario("unpack-benchmark") as s:
            shutil.copy(os.path.join(BIN_DIR, "unpack_bench.exe"), s.qz_dir)
            shutil.copy(setup, s.qz_dir)
            subprocess.run(["wineserver", "-p"], env=s.env, check=True)
            results = []
            for _ in range(runs):
                out = subprocess.run(["wine", r"C:\qz\unpack_bench.exe", r"C:\qz\big-setup.exe",
                                      r"C:\$QZSRVS$.TMP"], env=s.env, check=True, stdout=subprocess.PIPE,
                                     text=True).stdout
                stages = {}
                for line in out.splitlines():
                    name, ms = line[6:24].strip(), float(line[24:].split()[0])
                    stages[name] = ms
                results.append(stages)
            # lzop -d of the same bytes onto the same tmpfs, as a file and unpacked by tar.
            target = os.path.join(s.prefix, "drive_c", "peer.tar")
            lzop_file = best_of(runs, lambda: subprocess.run(["lzop", "-d", "-f", "-o", target, tar + ".lzo"],
                                                             check=True))
            os.remove(target)
            tree_out = os.path.join(s.prefix, "drive_c", "peer")

            def lzop_tar():
                shutil.rmtree(tree_out, ignore_errors=True)
                os.makedirs(tree_out)
                subprocess.run(f"lzop -d -c '{tar}.lzo' | tar xf - -C '{tree_out}'", shell=True, check=True)

            lzop_untar = best_of(runs, lzop_tar)
        print(f"best of {runs} runs, ms (MB/s of the {size / 1e6:.1f} MB of files):")
        for name in ("write package", "extract sections", "unpack sections", "all three"):
            best = min(r[name] for r in results)
            print(f"  setup  {name:18s} {best:9.1f} ms  {size / 1e3 / best:8.1f} MB/s")
        all_three = min(r["all three"] for r in results)
        print(f"  lzop -d to a file          {lzop_file * 1000:9.1f} ms  {size / 1e6 / lzop_file:8.1f} MB/s")
        print(f"  lzop -d | tar xf           {lzop_untar * 1000:9.1f} ms  {size / 1e6 / lzop_untar:8.1f} MB/s")
        print(f"  ratio lzop -d / setup (all three stages): {lzop_file * 1000 / all_three:.3f} (file), "
              f"{lzop_untar * 1000 / all_three:.3f} (tar)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
