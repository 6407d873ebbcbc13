#!/usr/bin/env python3
"""Builds a setup.exe that carries a product: the product makers' setup builder.

The product tree holds one folder per section (their plain files are packed;
the section's name is the folder's name); the installation description
"velmserv.ini" lies in one of them. The package is made with qzpack, then
linked with the setup's kit and the identity resources by MinGW on Linux:

  mksetup.py --tree DIR --out setup.exe [--trademark N] --name-en TEXT --name-ru TEXT
             --long-en TEXT --long-ru TEXT [--reg-value NAME] [--kit DIR] [--qzpack PROGRAM]

--package FILE takes a package made beforehand (qzpack sections) instead of a tree.
Either way the package is tested (qzpack test -r: every record, nested ones
included) before it is embedded; one that fails is refused and no setup is
written (an earlier one at --out stays as it was).

--kit defaults to build/kit, --qzpack to build-native/bin/qzpack (both made by
scripts/build.sh). Without --reg-value the setup uses the description's
[Info] RegBasePath, and "ServerPath" when that is empty.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def fail(text):
    print(f"mksetup: {text}", file=sys.stderr)
    sys.exit(1)


def read_kit(kit):
    """The build's description of the kit (kit.txt): compiler, resource
    compiler, entry object, libraries, system libraries, link flags."""
    path = os.path.join(kit, "kit.txt")
    if not os.path.isfile(path):
        fail(f"no kit description {path}: run scripts/build.sh")
    facts = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                key, _, value = line.rstrip("\n").partition(" ")
                facts[key] = value.strip()
    missing = [k for k in ("cxx", "windres", "entry", "resources", "libraries", "system", "flags") if k not in facts]
    if missing:
        fail(f"{path} lacks {', '.join(missing)}")
    return facts


def rc_string(text):
    """A resource-script string of TEXT (Windows-1251), NUL-terminated."""
    try:
        text.encode("cp1251")
    except UnicodeEncodeError:
        fail(f"text {text!r} cannot be written in the Windows-1251 code page")
    if "\0" in text:
        fail("texts cannot contain NUL")
    return '"' + text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n") + '\\0"'


def main():
    parser = argparse.ArgumentParser(description="Builds a setup.exe that carries a product tree.")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--tree", help="product tree: one folder per section")
    source.add_argument("--package", help="a package made beforehand, used as it is")
    parser.add_argument("--out", required=True, help="setup program to write")
    parser.add_argument("--trademark", type=int, default=0, help="branding number (default 0)")
    parser.add_argument("--name-en", required=True)
    parser.add_argument("--name-ru", required=True)
    parser.add_argument("--long-en", required=True)
    parser.add_argument("--long-ru", required=True)
    parser.add_argument("--reg-value", default="RegBasePath",
                        help="registry value name of the installation directory (default: from the description)")
    parser.add_argument("--keep-package", help="also write the package to this file")
    parser.add_argument("--kit", default=os.path.join(TOP, "build", "kit"))
    parser.add_argument("--qzpack", default=os.path.join(TOP, "build-native", "bin", "qzpack"))
    parser.add_argument("--cxx", help="compiler driver (default: the one the kit was built with)")
    parser.add_argument("--windres", help="resource compiler (default: the kit's)")
    opts = parser.parse_args()

    if not 0 <= opts.trademark <= 0xFFFFFFFF:
        fail("the trademark number must fit in 32 bits")
    sections = []
    if opts.tree:
        if not os.path.isdir(opts.tree):
            fail(f"no product tree at {opts.tree}")
        sections = sorted(d for d in os.listdir(opts.tree) if os.path.isdir(os.path.join(opts.tree, d)))
        if not sections:
            fail(f"{opts.tree} holds no section folders")
        if not any(os.path.isfile(os.path.join(opts.tree, s, "velmserv.ini")) for s in sections):
            fail(f"no section of {opts.tree} holds the installation description velmserv.ini")
    elif not os.path.isfile(opts.package):
        fail(f"no package at {opts.package}")
    kit = read_kit(opts.kit)
    libraries = kit["libraries"].split()
    resources = kit["resources"].split()
    for item in [kit["entry"]] + resources + [f"lib{name}.a" for name in libraries]:
        if not os.path.isfile(os.path.join(opts.kit, item)):
            fail(f"the kit in {opts.kit} lacks {item}: run scripts/build.sh")
    cxx, windres = opts.cxx or kit["cxx"], opts.windres or kit["windres"]
    if not os.access(opts.qzpack, os.X_OK):
        fail(f"no qzpack at {opts.qzpack}: run scripts/build.sh")

    with tempfile.TemporaryDirectory(prefix="mksetup-") as work:
        package = os.path.join(work, "server.pkf")
        if opts.tree:
            run([opts.qzpack, "sections", package, opts.tree])
        else:
            shutil.copyfile(opts.package, package)
        # The copy that is embedded is the one tested, nested records included.
        run([opts.qzpack, "test", "-r", package],
            failure=f"the package {opts.package or 'of ' + opts.tree} fails its test, so no setup is written")
        rc = os.path.join(work, "identity.rc")
        lines = [
            f"TM   TM {{ {opts.trademark}L }}",
            f"PN00 TM {{ {rc_string(opts.name_en)} }}",
            f"PNR0 TM {{ {rc_string(opts.name_ru)} }}",
            f"PLN0 TM {{ {rc_string(opts.long_en)} }}",
            f"PLNR TM {{ {rc_string(opts.long_ru)} }}",
            f"RBP  TM {{ {rc_string(opts.reg_value)} }}",
            'DATA PKF "server.pkf"',
        ]
        with open(rc, "wb") as f:
            f.write(("\n".join(lines) + "\n").encode("cp1251"))
        res = os.path.join(work, "identity.o")
        run([windres, "-c", "1251", "-I", work, rc, "-O", "coff", "-o", res], cwd=work)
        out = os.path.abspath(opts.out)
        # Linked beside its place and moved there whole: a failure leaves no
        # part of a setup, and an earlier one stays as it was.
        handle, tmp_out = tempfile.mkstemp(prefix=".mksetup-", suffix=".exe", dir=os.path.dirname(out))
        os.close(handle)
        try:
            run([cxx] + kit["flags"].split() + ["-o", tmp_out, os.path.join(opts.kit, kit["entry"]), res]
                + [os.path.join(opts.kit, name) for name in resources] + ["-L", opts.kit]
                + ["-l" + name for name in libraries + kit["system"].split()])
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(tmp_out, 0o777 & ~umask)  # as a program made in place would be, not mkstemp's 0600
            os.replace(tmp_out, out)
        finally:
            if os.path.lexists(tmp_out):
                os.remove(tmp_out)
        if opts.keep_package:
            shutil.copyfile(package, opts.keep_package)
    what = f"sections {', '.join(sections)}" if sections else f"package {opts.package}"
    print(f"mksetup: wrote {out} ({os.path.getsize(out)} bytes, {what})")


def run(command, cwd=None, failure=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        fail(f"{failure or os.path.basename(command[0]) + ' failed'}:\n{result.stdout}")


if __name__ == "__main__":
    main()
