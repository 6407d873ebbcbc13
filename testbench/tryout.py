#!/usr/bin/env python3
"""Tries a built setup on a fresh scenario machine and tells what it installed.

usage: tryout.py SETUP [--template xp32|win7-64] [--lang en|ru] [--network] [--keep] [--json FILE]
                 [-- SETUP-ARG...]

The setup runs as an administrator who accepts every default would run it
(testbench/wizard.py: Next on each page, Yes to each question, Finish); what
follows "--" goes to its command line as it is. A run that shows no wizard
(-silent) names its installation directory nowhere but in the registry: it is
read from the value that the setup's own resource names (RBP, as the setup's
start-up finds an installation). Then the machine is read back: the files below the installation directory with their
sizes and SHA-256 sums, the services of the installed description (as the
service manager holds them), the registry value under Software\\Tamrelco, and
the shortcuts the run made (target, arguments, description), through the
testbench's readback.exe. --network installs in network mode onto the machine
itself, reached by its computer name through its administrative shares;
--keep leaves the machine in place and prints where. scripts/try-setup.sh
runs this.
"""
import argparse
import hashlib
import json
import os
import shutil
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from resource_ids import IDC_DEST_DIR, setup_string  # noqa: E402
from wizard import Machine, computer, host, install, read_ini, readback, shared_machine  # noqa: E402

KEY = setup_string("SETUP_REG_KEY")
DESCRIPTION = setup_string("SETUP_DESCRIPTION_FILE")
DEFAULT_VALUE = "ServerPath"  # the registry value's name when the setup names none


def resource(program, kind, name):
    """The bytes of the resource of type kind and name (both names, letter
    case ignored) of a Windows program, or None."""
    with open(program, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    base = struct.unpack_from("<I", data, directories + 2 * 8)[0]  # the resource directory
    table = []
    for n in range(sections):
        size, address, raw_size, raw = struct.unpack_from("<IIII", data, optional + optional_size + 40 * n + 8)
        table.append((address, max(size, raw_size), raw))

    def offset(rva):
        return next((raw + rva - address for address, size, raw in table if address <= rva < address + size), None)

    root = offset(base) if base else None
    if root is None:
        return None

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for n in range(named + numbered):
            label, target = struct.unpack_from("<II", data, directory + 16 + 8 * n)
            text = None
            if label & 0x80000000:
                at = root + (label & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                text = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield text, target

    level = root
    for wanted in (kind, name):
        found = [t for text, t in entries(level) if text is not None and text.upper() == wanted.upper()
                 and t & 0x80000000]
        if not found:
            return None
        level = root + (found[0] & 0x7FFFFFFF)
    leaves = [t for _, t in entries(level) if not t & 0x80000000]  # the first language
    if not leaves:
        return None
    rva, size = struct.unpack_from("<II", data, root + leaves[0])
    start = offset(rva)
    return data[start:start + size] if start is not None else None


def registry_value_name(program):
    """The name of the value under Software\\Tamrelco that holds the setup's
    installation directory: its resource RBP, where "RegBasePath" means none."""
    text = (resource(program, "TM", "RBP") or b"").split(b"\0")[0].decode("cp1251")
    return text if text and text != "RegBasePath" else DEFAULT_VALUE


def links_below(root):
    found = set()
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.join(folder, d) != os.path.join(root, "qz")]
        found.update(os.path.join(folder, f) for f in files if f.lower().endswith(".lnk"))
    return found


def windows_path(s, host_path):
    relative = os.path.relpath(host_path, os.path.join(s.prefix, "drive_c"))
    return "C:\\" + relative.replace("/", "\\")


def local_form(path):
    """\\\\NAME\\C$\\dir as the machine itself names it: C:\\dir."""
    if path.startswith("\\\\"):
        parts = path[2:].split("\\", 2)
        if len(parts) >= 2 and len(parts[1]) == 2 and parts[1][1] == "$":
            return parts[1][0] + ":\\" + (parts[2] if len(parts) > 2 else "")
    return path


def files_below(directory):
    files = []
    for folder, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            relative = os.path.relpath(path, directory).replace("/", "\\")
            files.append({"path": relative, "size": os.path.getsize(path), "sha256": digest})
    return sorted(files, key=lambda f: f["path"].lower())


def read_machine(s, install_dir, before_links):
    """What the installation left, read back inside the machine."""
    report = {"install_dir": install_dir, "files": [], "services": [], "registry": {}, "shortcuts": []}
    folder = host(s, local_form(install_dir))
    if not os.path.isdir(folder):
        return report
    report["files"] = files_below(folder)
    description = read_ini(os.path.join(folder, DESCRIPTION)) if os.path.isfile(
        os.path.join(folder, DESCRIPTION)) else {}
    value = description.get("info", {}).get("regbasepath") or "ServerPath"
    reply = readback(s, "regsz", KEY, value)[0]
    report["registry"] = {"key": "HKLM\\" + KEY, "value": value, "data": reply.get("text"),
                          "type": reply.get("type"), "error": reply.get("error")}
    names = [description.get("svc." + key, {}).get("n") for key in description.get("isvcs", {})]
    names = [n for n in names if n]
    if names:
        replies = readback(s, *[q for n in names for q in ("service", n)])
        for name, reply in zip(names, replies):
            if "error" not in reply:
                report["services"].append(dict(reply, name=name))
    links = sorted(links_below(os.path.join(s.prefix, "drive_c")) - before_links)
    if links:
        paths = [windows_path(s, p) for p in links]
        for path, reply in zip(paths, readback(s, *[q for p in paths for q in ("link", p)])):
            report["shortcuts"].append(dict(reply, path=path))
    return report


def tryout(setup, template="xp32", lang="en", network=False, keep=False, args=(), name="tryout"):
    """Installs setup with the defaults on a fresh machine; the report of what it left."""
    with Machine(name, template, lang, keep=keep) as s:
        shutil.copy(setup, os.path.join(s.qz_dir, "tryout-setup.exe"))
        args = list(args)
        if network:
            machine = computer(s)
            shared_machine(s, machine)
            args = ["-ni" + machine] + args
        before = links_below(os.path.join(s.prefix, "drive_c"))
        pages, boxes, code = install(s, r"C:\qz\tryout-setup.exe", args=args)
        destination = pages.get("destination")
        install_dir = destination.text(IDC_DEST_DIR) if destination else None
        if destination is None:
            # An unattended run: where it installed is what the registry says.
            install_dir = readback(s, "regsz", KEY, registry_value_name(setup))[0].get("text")
            report = read_machine(s, install_dir, before) if install_dir else {"install_dir": None}
        else:
            report = read_machine(s, install_dir, before) if install_dir and code == 0 else {"install_dir": install_dir}
        report.update(exit=code, pages=list(pages), boxes=[(b.caption, b.text, answer) for b, answer in boxes],
                      template=template, lang=lang, network=network)
        if keep:
            report["machine"] = s.prefix
        return report


def show(report):
    out = [f"setup exit code {report['exit']} on {report['template']} ({report['lang']}"
           f"{', network mode' if report['network'] else ''}); pages: {', '.join(report['pages']) or 'none'}"]
    for caption, text, answer in report["boxes"]:
        out.append(f"box [{caption}] {text!r}: {answer}")
    out.append(f"installation directory {report.get('install_dir')}")
    for f in report.get("files", []):
        out.append(f"  file {f['path']:<40} {f['size']:>10}  {f['sha256'][:16]}")
    for svc in report.get("services", []):
        out.append(f"  service {svc['name']}: {svc['binary']}; type {svc['type']}; start {svc['start']}; display "
                   f"{svc['display']!r}; depends on {', '.join(svc['dependencies']) or 'none'}; state {svc['state']}")
    r = report.get("registry")
    if r:
        out.append(f"  registry {r['key']} {r['value']} = {r['data']!r}" + (f" ({r['error']})" if r["error"] else ""))
    for link in report.get("shortcuts", []):
        out.append(f"  shortcut {link['path']} -> {link.get('target')} {link.get('arguments', '')} "
                   f"({link.get('description', '')})")
    if report.get("machine"):
        out.append(f"machine kept at {report['machine']} (WINEPREFIX; remove it when done)")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     epilog="-- SETUP-ARG...: the rest of the command line goes to the setup")
    parser.add_argument("setup")
    parser.add_argument("--template", default="xp32", choices=["xp32", "win7-64"])
    parser.add_argument("--lang", default="en", choices=["en", "ru"])
    parser.add_argument("--network", action="store_true")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--json", help="also write the report as JSON")
    argv = sys.argv[1:]
    # Everything after the first "--" is the setup's, word for word ("--" included).
    own, setup_args = (argv[:argv.index("--")], argv[argv.index("--") + 1:]) if "--" in argv else (argv, [])
    opts = parser.parse_args(own)
    report = tryout(os.path.abspath(opts.setup), opts.template, opts.lang, opts.network, opts.keep, setup_args)
    sys.stdout.write(show(report))
    if opts.json:
        with open(opts.json, "w", encoding="utf-8") as f:
            json.dump(report, f, ensure_ascii=False, indent=1)
    return 0 if report["exit"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
