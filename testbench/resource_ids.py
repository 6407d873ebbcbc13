"""The ids of the setup's dialogs and controls, read from the header that
defines them (setup/resources/resource.h), and the ids that Windows gives its
own controls, so that no test repeats a number; other numbers and texts of
the setup's headers by name (setup_constant, setup_string):

    from resource_ids import IDC_TITLE, IDOK, RUN_BOXES

A name that the header does not define fails the import.
"""
import glob
import os
import re

SETUP_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "setup"))
HEADER = os.path.join(SETUP_DIR, "resources", "resource.h")
_NUMBER = r"(0[xX][0-9A-Fa-f]+|\d+)"


def read_header(path=HEADER):
    """{name: number} of the "#define NAME number" lines of a header."""
    with open(path, encoding="utf-8") as f:
        found = re.findall(rf"^\s*#define\s+(\w+)\s+{_NUMBER}\b", f.read(), re.MULTILINE)
    if not found:
        raise RuntimeError(f"{path} defines no ids")
    return {name: int(number, 0) for name, number in found}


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
    pattern = re.compile(rf"(?:#define\s+{name}\s+|\b{name}\s*=\s*){_NUMBER}\b")
    return _defined_once(name, pattern, lambda number: int(number, 0))


_ESCAPES = {"n": "\n", "t": "\t", "r": "\r"}


def setup_string(name):
    """A text that one header of the setup defines by "#define NAME "text"",
    its escapes read as C reads them."""
    pattern = re.compile(rf'^\s*#define\s+{name}\s+"((?:[^"\\]|\\.)*)"', re.MULTILINE)
    return _defined_once(name, pattern,
                         lambda text: re.sub(r"\\(.)", lambda m: _ESCAPES.get(m[1], m[1]), text))


def numbered(prefix, ids):
    """The values of PREFIX1, PREFIX2, ... in that order, up to the first missing."""
    found = []
    while prefix + str(len(found) + 1) in ids:
        found.append(ids[prefix + str(len(found) + 1)])
    if not found:
        raise RuntimeError(f"no {prefix}1 in {HEADER}")
    return tuple(found)


# Ids that Windows gives, not the setup: the buttons of message boxes and
# dialogs (winuser.h), a control of id -1 as GetDlgCtrlID reports it (the
# text of a message box, a template's IDC_STATIC), the buttons of a wizard
# sheet (prsht.h).
WINDOWS = {"IDOK": 1, "IDCANCEL": 2, "IDABORT": 3, "IDRETRY": 4, "IDIGNORE": 5, "IDYES": 6, "IDNO": 7,
           "IDC_STATIC": 0xFFFF, "ID_PSBACK": 0x3023, "ID_PSNEXT": 0x3024, "ID_PSFINISH": 0x3025}

IDS = read_header()
assert not set(IDS) & set(WINDOWS), set(IDS) & set(WINDOWS)
globals().update(IDS)
globals().update(WINDOWS)
# The component boxes in the order the components page fills them; the
# finish page's boxes, one per post-install slot.
COMPONENT_BOXES = numbered("IDC_COMP_", IDS)
RUN_BOXES = tuple(IDS["IDC_RUN_FIRST"] + slot for slot in range(setup_constant("SETUP_MAX_RUN_AFTER")))


def __getattr__(name):
    raise AttributeError(f"{name} is not defined in {HEADER}")
