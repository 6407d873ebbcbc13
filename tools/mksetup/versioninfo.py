#!/usr/bin/env python3
"""The version resource (VERSIONINFO) of a setup, from the product's
description: product name, version, publisher and a file description, in an
English block and, when the description gives Russian names, a Russian one.
mksetup puts it into every setup it links; the build makes setup.exe's with

  versioninfo.py --tree DIR [--trademark N] --out FILE.rc

Explorer's properties and deployment tools read it. The texts come from
outside (the description) and are escaped for the resource script here.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import description as desc  # noqa: E402

# Each block: its names' tag, language and code page (Windows-1252 for US
# English, Windows-1251 for Russian), and how the file is described.
BLOCKS = (("en", 0x0409, 1252, "Setup of {}"), ("ru", 0x0419, 1251, "Программа установки: {}"))
VOS_NT_WINDOWS32 = 0x00040004
VFT_APP = 1


def rc_text(text):
    """TEXT escaped for a string of a resource script written in Windows-1251
    (without the quotes); ValueError for what no script can hold."""
    try:
        text.encode("cp1251")
    except UnicodeEncodeError:
        raise ValueError(f"text {text!r} cannot be written in the Windows-1251 code page") from None
    if "\0" in text:
        raise ValueError("texts cannot contain NUL")
    return text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n")


def numbers(version):
    """The four 16-bit numbers of the fixed part from (major, minor); None,
    a package the setup would not install anyway, gives 0.0.0.0."""
    major, minor = version or (0, 0)
    if not (0 <= major <= 0xFFFF and 0 <= minor <= 0xFFFF):
        raise ValueError(f"version {major}.{minor}: each number holds at most 65535")
    return (major, minor, 0, 0)


def script(names, version, publisher):
    """The resource script (Windows-1251 text). names: the tags "en", "en long"
    and, for a Russian block, "ru", "ru long"; version: (major, minor) or None."""
    fixed = numbers(version)
    shown = f"{fixed[0]}.{fixed[1]}"
    blocks = [b for b in BLOCKS if names.get(b[0]) and names.get(b[0] + " long")]
    lines = ["#pragma code_page(1251)",
             "1 VERSIONINFO",
             "FILEVERSION {},{},{},{}".format(*fixed),
             "PRODUCTVERSION {},{},{},{}".format(*fixed),
             "FILEFLAGSMASK 0x3F", "FILEFLAGS 0", f"FILEOS {VOS_NT_WINDOWS32:#x}", f"FILETYPE {VFT_APP}",
             "FILESUBTYPE 0", "BEGIN", '  BLOCK "StringFileInfo"', "  BEGIN"]
    for tag, language, codepage, described in blocks:
        values = (("CompanyName", publisher), ("FileDescription", described.format(names[tag + " long"])),
                  ("FileVersion", shown), ("ProductName", names[tag]), ("ProductVersion", shown))
        lines += [f'    BLOCK "{language:04X}{codepage:04X}"', "    BEGIN"]
        lines += [f'      VALUE "{key}", "{rc_text(value)}"' for key, value in values]
        lines += ["    END"]
    translation = ", ".join(f"{language:#x}, {codepage}" for _, language, codepage, _ in blocks)
    lines += ["  END", '  BLOCK "VarFileInfo"', "  BEGIN", f'    VALUE "Translation", {translation}', "  END", "END"]
    return "\n".join(lines) + "\n"


def of_description(description, fallback):
    """The script of a description (None: no description), its names where it
    has them, else those of fallback (the names the setup's resources carry)."""
    known = description.names if description is not None else {}
    names = {tag: known.get(tag) or fallback.get(tag) for tag in ("en", "en long", "ru", "ru long")}
    version = description.version if description is not None else None
    publisher = description.publisher if description is not None else desc.default_publisher()
    return script(names, version, publisher)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes the version resource script of a product tree's setup.")
    parser.add_argument("--tree", required=True, help="product tree: one folder per section")
    parser.add_argument("--trademark", type=int, default=0, help="branding number (default 0)")
    parser.add_argument("--out", required=True, help="resource script to write")
    opts = parser.parse_args(argv)
    description = desc.Description(desc.Tree(opts.tree), opts.trademark)
    if description.text is None or description.version is None:
        print(f"versioninfo: no readable description with a version in {opts.tree}", file=sys.stderr)
        return 1
    try:
        text = of_description(description, {})
    except ValueError as refusal:
        print(f"versioninfo: {refusal}", file=sys.stderr)
        return 1
    with open(opts.out, "wb") as f:
        f.write(text.encode("cp1251"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
