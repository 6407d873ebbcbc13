"""Numbers and texts of the setup's C++ headers (setup/**/*.h) by name, so
that the builder's check, the testbench and the benchmarks read each limit,
pause and name where the setup defines it instead of restating it:

    setup_constant("SETUP_MAX_SERVICES"), setup_string("SETUP_DESCRIPTION_FILE")

A name that no header defines, or that two define differently, is an error.
"""
import glob
import os
import re

SETUP_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "setup"))
NUMBER = r"(0[xX][0-9A-Fa-f]+|\d+)"


def _defined_once(name, pattern, kind):
    """What pattern finds for name in the headers of the setup, converted by
    kind; exactly one value must be there."""
    values = set()
    for path in glob.glob(os.path.join(SETUP_DIR, "**", "*.h"), recursive=True):
        with open(path, encoding="utf-8", errors="replace") as f:
            values.update(kind(found) for found in pattern.findall(f.read()))
    if len(values) != 1:
        raise RuntimeError(f"{name}: {'no' if not values else 'more than one'} value in the headers of {SETUP_DIR}")
    return values.pop()


def setup_constant(name):
    """A number that one header of the setup defines (by #define or as an
    enum's member), wherever that header lives."""
    pattern = re.compile(rf"(?:#define\s+{name}\s+|\b{name}\s*=\s*){NUMBER}\b")
    return _defined_once(name, pattern, lambda number: int(number, 0))


_ESCAPES = {"n": "\n", "t": "\t", "r": "\r"}


def setup_string(name):
    """A text that one header of the setup defines by "#define NAME "text"",
    its escapes read as C reads them."""
    pattern = re.compile(rf'^\s*#define\s+{name}\s+"((?:[^"\\]|\\.)*)"', re.MULTILINE)
    return _defined_once(name, pattern,
                         lambda text: re.sub(r"\\(.)", lambda m: _ESCAPES.get(m[1], m[1]), text))
