#!/usr/bin/env python3
"""Builds a setup.exe that carries a product: the product makers' setup builder.

The product tree holds one folder per section (their plain files are packed;
the section's name is the folder's name); the installation description
"velmserv.ini" lies in one of them (docs/description.md describes it).

  mksetup.py --tree DIR --out setup.exe [--trademark N]     build (checks first, prints the plan after)
  mksetup.py --tree DIR --check [--trademark N]             check only, build nothing (for CI)
  mksetup.py --tree DIR --plan [--plan-json FILE]           print what the setup will do, build nothing
  mksetup.py ... --sign --cert CERT.pem --key KEY.pem [--timestamp URL]     Authenticode signature

Before anything is built the description is checked against the tree: every
value that the setup would refuse, pass over or cut is an error that names the
file, line, section and key, and stops the build (exit status 1); so does a
section without files and a file name in two components. Warnings are shown
and the build goes on (--strict makes them stop it too): among them every key
the setup does not read in a section whose keys it reads, with the key it most
likely misspells (keys.py holds the keys, as docs/description.md gives them). A description saved as UTF-8 is converted
to Windows-1251 when it converts cleanly (with a note) and refused when not.
The product names and the registry value name are the description's (the
branding section of the trademark, and [Info] RegBasePath); --name-*,
--long-* and --reg-value override them.
Every setup carries a version resource made from the description (names,
version, publisher; versioninfo.py) and the kit's application manifest.

--package FILE takes a package made beforehand (qzpack sections) instead of a
tree; its description is checked the same way once unpacked. Either way the
package is tested (qzpack test -r) before it is embedded; one that fails is
refused and no setup is written (an earlier one at --out stays as it was).

Builds are reproducible: the package's records keep the tree's file times
(a section's record the newest of its files), records go in name order, and
the link writes no time stamp; two builds of the same inputs give the same
bytes. With SOURCE_DATE_EPOCH set (seconds since 1970, say the last commit's)
every time the package records is that time at the latest, so two fresh
checkouts, whose files carry the times of their checkout, give the same bytes. A signature made with --sign carries the
same fixed signing time (a time stamp from --timestamp does not).

--kit defaults to build/kit, --qzpack to build-native/bin/qzpack (both made by
scripts/build.sh). --no-check builds a description as it is, for setups that
show the setup's own refusals in tests.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import description as desc  # noqa: E402
import plan as planning  # noqa: E402
import versioninfo  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The link writes no time into the program's header.
REPRODUCIBLE_LINK_FLAGS = ["-Wl,--no-insert-timestamp"]


class Refused(Exception):
    pass


def fail(text):
    raise Refused(text)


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
        return '"' + versioninfo.rc_text(text) + '\\0"'
    except ValueError as refusal:
        fail(str(refusal))


def run(command, cwd=None, failure=None, env=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=None if env is None else dict(os.environ, **env))
    if result.returncode != 0:
        fail(f"{failure or os.path.basename(command[0]) + ' failed'}:\n{result.stdout}")
    return result.stdout


def parse(argv):
    parser = argparse.ArgumentParser(description="Builds a setup.exe that carries a product tree.")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--tree", help="product tree: one folder per section")
    source.add_argument("--package", help="a package made beforehand, used as it is")
    parser.add_argument("--out", help="setup program to write")
    parser.add_argument("--trademark", type=int, default=0, help="branding number (default 0)")
    parser.add_argument("--check", action="store_true", help="check the description against the tree, build nothing")
    parser.add_argument("--plan", action="store_true", help="print what the setup will do, build nothing")
    parser.add_argument("--plan-json", help="also write the plan as JSON to this file")
    parser.add_argument("--no-check", action="store_true", help="build without checking the description")
    parser.add_argument("--strict", action="store_true", help="warnings stop the build too")
    parser.add_argument("-q", "--quiet", action="store_true", help="show errors only, not warnings and notes")
    parser.add_argument("--system-service", action="append", default=[], metavar="NAME",
                        help="a service of Windows that a dependency may name (repeatable)")
    parser.add_argument("--name-en", help="short English name (default: the description's ProductName)")
    parser.add_argument("--name-ru", help="short Russian name (default: ProductNameR)")
    parser.add_argument("--long-en", help="long English name (default: ProductLongName)")
    parser.add_argument("--long-ru", help="long Russian name (default: ProductLongNameR)")
    parser.add_argument("--reg-value", help="registry value name of the installation directory "
                                            "(default: the description's [Info] RegBasePath, else ServerPath)")
    parser.add_argument("--sign", action="store_true", help="sign the setup (Authenticode, osslsigncode)")
    parser.add_argument("--cert", help="signing certificate (PEM, or DER/SPC), with --sign")
    parser.add_argument("--key", help="its private key (PEM or DER), with --sign")
    parser.add_argument("--key-pass", help="file holding the key's password, with --sign")
    parser.add_argument("--timestamp", action="append", default=[], metavar="URL",
                        help="time-stamp server (Authenticode), with --sign; repeatable")
    parser.add_argument("--keep-package", help="also write the package to this file")
    parser.add_argument("--kit", default=os.path.join(TOP, "build", "kit"))
    parser.add_argument("--qzpack", default=os.path.join(TOP, "build-native", "bin", "qzpack"))
    parser.add_argument("--osslsigncode", default="osslsigncode")
    parser.add_argument("--cxx", help="compiler driver (default: the one the kit was built with)")
    parser.add_argument("--windres", help="resource compiler (default: the kit's)")
    opts = parser.parse_args(argv)
    if not 0 <= opts.trademark <= 0xFFFFFFFF:
        parser.error("the trademark number must fit in 32 bits")
    if not (opts.check or opts.plan) and not opts.out:
        parser.error("--out is needed unless --check or --plan is given")
    if opts.sign and not (opts.cert and opts.key):
        parser.error("--sign needs --cert and --key")
    return opts


# Seconds since 1970 that a record's time (a FILETIME) holds.
EPOCH_MAX = (2**64 - 1) // 10**7 - 11644473600


def source_date_epoch():
    """SOURCE_DATE_EPOCH in seconds; None when it is unset or empty. Any other
    text is refused, as qzpack refuses it: a build with other times than the
    ones asked for would only seem reproducible."""
    text = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not text:
        return None
    if not (text.isascii() and text.isdigit()) or int(text) > EPOCH_MAX:
        fail(f"SOURCE_DATE_EPOCH={text} is not a whole number of seconds since 1970 "
             "(SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) gives the last commit's)")
    return int(text)


def fixed_time(section_files):
    """The time of a section's record: the newest time of its files (the
    product's own), so that the same tree packs the same bytes wherever it
    lies; with SOURCE_DATE_EPOCH no later than that, as every record's time."""
    epoch = source_date_epoch()
    times = [int(os.lstat(f).st_mtime) for f in section_files]
    newest = max(times) if times else (epoch or 0)
    return newest if epoch is None else min(newest, epoch)


def pack(opts, tree, description, work):
    """The package of the tree in work: one container per section (its plain
    files in name order, the description as the setup reads it), the sections
    in name order. Returns its path."""
    sections_dir = os.path.join(work, "sections")
    converted_dir = os.path.join(work, "converted")
    os.makedirs(sections_dir)
    containers = []
    for section in tree.sections:
        files = []
        for name in tree.files[section]:
            path = tree.path(section, name)
            if description is not None and description.converted and section == description.section \
                    and name == desc.DESCRIPTION:
                os.makedirs(converted_dir, exist_ok=True)
                copy = os.path.join(converted_dir, name)
                with open(copy, "wb") as f:
                    f.write(description.cp1251())
                shutil.copymode(path, copy)
                stat = os.stat(path)
                os.utime(copy, (stat.st_atime, stat.st_mtime))
                path = copy
            files.append(path)
        container = os.path.join(sections_dir, section)
        when = fixed_time(files)
        run([opts.qzpack, "create", container] + files, failure=f"section {section} cannot be packed",
            env={"SOURCE_DATE_EPOCH": str(when)})
        os.utime(container, (when, when))
        os.chmod(container, 0o644)
        containers.append(container)
    package = os.path.join(work, "server.pkf")
    when = fixed_time(containers)
    run([opts.qzpack, "create", package] + containers, failure="the package cannot be made",
        env={"SOURCE_DATE_EPOCH": str(when)})
    os.utime(package, (when, when))
    return package


def unpacked_tree(opts, package, work):
    """The tree a package holds, unpacked below work, for the check."""
    outer = os.path.join(work, "outer")
    tree = os.path.join(work, "tree")
    run([opts.qzpack, "extract", package, outer], failure=f"the package {package} cannot be unpacked")
    os.makedirs(tree, exist_ok=True)
    for name in sorted(os.listdir(outer)):
        run([opts.qzpack, "extract", os.path.join(outer, name), os.path.join(tree, name)],
            failure=f"the section {name} of {package} cannot be unpacked")
    return tree


def identity(opts, description, findings_out):
    """Names and registry value for the resources: the description's, unless given."""
    known = description.names if description is not None else {}
    chosen = {}
    for option, tag in (("name_en", "en"), ("name_ru", "ru"), ("long_en", "en long"), ("long_ru", "ru long")):
        given = getattr(opts, option)
        if given is not None and known.get(tag) and given != known[tag]:
            findings_out.append(f"mksetup: warning: --{option.replace('_', '-')} {given!r} differs from the "
                                f"description's {known[tag]!r}, which the setup shows once it has unpacked")
        chosen[tag] = given if given is not None else known.get(tag)
        if chosen[tag] is None:
            fail(f"no --{option.replace('_', '-')}, and no description to take it from")
    reg = opts.reg_value or (description.reg_value if description is not None else "ServerPath")
    if description is not None and opts.reg_value and opts.reg_value != description.reg_value:
        findings_out.append(f"mksetup: warning: --reg-value {opts.reg_value!r} differs from the description's "
                            f"{description.reg_value!r}: runs find an installation under the first before they "
                            "unpack and under the second after")
    return chosen, reg


def link(opts, kit, package, names, reg_value, description, work, out):
    rc = os.path.join(work, "identity.rc")
    lines = [
        f"TM   TM {{ {opts.trademark}L }}",
        f"PN00 TM {{ {rc_string(names['en'])} }}",
        f"PNR0 TM {{ {rc_string(names['ru'])} }}",
        f"PLN0 TM {{ {rc_string(names['en long'])} }}",
        f"PLNR TM {{ {rc_string(names['ru long'])} }}",
        f"RBP  TM {{ {rc_string(reg_value)} }}",
        'DATA PKF "server.pkf"',
    ]
    # The version resource: the description's names, version and publisher.
    try:
        lines.append(versioninfo.of_description(description, names))
    except ValueError as refusal:
        fail(str(refusal))
    with open(rc, "wb") as f:
        f.write(("\n".join(lines) + "\n").encode("cp1251"))
    res = os.path.join(work, "identity.o")
    windres = opts.windres or kit["windres"]
    run([windres, "-c", "1251", "-I", work, rc, "-O", "coff", "-o", res], cwd=work)
    cxx = opts.cxx or kit["cxx"]
    # Linked in the work directory under a fixed name: nothing of the output's
    # place goes into the program.
    linked = os.path.join(work, "setup.exe")
    run([cxx] + kit["flags"].split() + REPRODUCIBLE_LINK_FLAGS + ["-o", linked, os.path.join(opts.kit, kit["entry"]),
                                                                  res]
        + [os.path.join(opts.kit, name) for name in kit["resources"].split()] + ["-L", opts.kit]
        + ["-l" + name for name in kit["libraries"].split() + kit["system"].split()], cwd=work)
    return linked


def sign(opts, program, names, when, work):
    signed = os.path.join(work, "signed.exe")
    command = [opts.osslsigncode, "sign", "-certs", opts.cert, "-key", opts.key, "-h", "sha256",
               "-n", names["en long"], "-time", str(when), "-in", program, "-out", signed]
    if opts.key_pass:
        command[2:2] = ["-readpass", opts.key_pass]
    for url in opts.timestamp:
        command[2:2] = ["-t", url]
    if shutil.which(opts.osslsigncode) is None and not os.access(opts.osslsigncode, os.X_OK):
        fail(f"no {opts.osslsigncode}: run scripts/install-deps.sh")
    run(command, failure="the setup cannot be signed")
    return signed


def place(program, out):
    """Moved beside its place and renamed there whole: a failure leaves no
    part of a setup, and an earlier one stays as it was."""
    handle, tmp_out = tempfile.mkstemp(prefix=".mksetup-", suffix=".exe", dir=os.path.dirname(out))
    os.close(handle)
    try:
        shutil.copyfile(program, tmp_out)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(tmp_out, 0o777 & ~umask)  # as a program made in place would be, not mkstemp's 0600
        os.replace(tmp_out, out)
    finally:
        if os.path.lexists(tmp_out):
            os.remove(tmp_out)


def report(description, quiet=False):
    for finding in description.findings:
        if finding.level != "error" and quiet:
            continue
        print(f"mksetup: {finding}", file=sys.stderr)
    return len(description.findings.errors())


def build(opts):
    messages = []
    source_date_epoch()  # refused before anything is read
    with tempfile.TemporaryDirectory(prefix="mksetup-") as work:
        tree_dir = opts.tree
        if opts.tree:
            if not os.path.isdir(opts.tree):
                fail(f"no product tree at {opts.tree}")
        elif not os.path.isfile(opts.package):
            fail(f"no package at {opts.package}")
        if not opts.tree and not opts.no_check:
            tree_dir = unpacked_tree(opts, opts.package, work)
        description = None
        if tree_dir:
            tree = desc.Tree(tree_dir)
            if opts.tree and not tree.sections:
                fail(f"{opts.tree} holds no section folders")
            description = desc.Description(tree, opts.trademark, opts.system_service)
            if opts.no_check:
                if description.text is None:
                    description = None
            else:
                errors = report(description, opts.quiet)
                if opts.strict:
                    errors += len([f for f in description.findings if f.level == "warning"])
                if errors:
                    fail(f"{errors} {'finding' if opts.strict else 'error'}{'s' if errors != 1 else ''} in the "
                         "description"
                         + ("" if opts.check else ", so no setup is written"))
        if opts.check:
            print("mksetup: the description passes its check" +
                  (f" ({len([f for f in description.findings if f.level == 'warning'])} warnings)"
                   if description is not None else ""))
            return 0
        product_plan = planning.make(description) if description is not None else None
        if opts.plan_json and product_plan is not None:
            planning.write_json(product_plan, opts.plan_json)
        if opts.plan:
            sys.stdout.write(planning.text(product_plan))
            return 0

        kit = read_kit(opts.kit)
        for item in [kit["entry"]] + kit["resources"].split() + [f"lib{name}.a" for name in kit["libraries"].split()]:
            if not os.path.isfile(os.path.join(opts.kit, item)):
                fail(f"the kit in {opts.kit} lacks {item}: run scripts/build.sh")
        if not os.access(opts.qzpack, os.X_OK):
            fail(f"no qzpack at {opts.qzpack}: run scripts/build.sh")
        names, reg_value = identity(opts, description, messages)
        for message in [] if opts.quiet else messages:
            print(message, file=sys.stderr)
        if opts.tree:
            package = pack(opts, desc.Tree(opts.tree), description, work)
        else:
            package = os.path.join(work, "server.pkf")
            shutil.copyfile(opts.package, package)
        # The copy that is embedded is the one tested, nested records included.
        run([opts.qzpack, "test", "-r", package],
            failure=f"the package {opts.package or 'of ' + opts.tree} fails its test, so no setup is written")
        out = os.path.abspath(opts.out)
        program = link(opts, kit, package, names, reg_value, description, work, out)
        if opts.sign:
            files = [os.path.join(r, f) for r, _, fs in os.walk(tree_dir) for f in fs] if tree_dir else [package]
            program = sign(opts, program, names, fixed_time(files), work)
        place(program, out)
        if opts.keep_package:
            shutil.copyfile(package, opts.keep_package)
    what = f"sections {', '.join(desc.Tree(opts.tree).sections)}" if opts.tree else f"package {opts.package}"
    signed = ", signed" if opts.sign else ""
    print(f"mksetup: wrote {out} ({os.path.getsize(out)} bytes, {what}{signed})")
    if product_plan is not None:
        sys.stdout.write(planning.text(product_plan))
    return 0


def main(argv=None):
    opts = parse(argv)
    try:
        return build(opts)
    except Refused as refusal:
        print(f"mksetup: {refusal}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
