"""The ids of the setup's dialogs and controls, read from the header that
defines them (setup/resources/resource.h), and the ids that Windows gives its
own controls, so that no test repeats a number; other numbers and texts of
the setup's headers by name (setup_constant, setup_string):

    from resource_ids import IDC_TITLE, IDOK, RUN_BOXES

A name that the header does not define fails the import.
"""
import os
import re
import sys

# The one reader of the setup's headers, the builder's own.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "mksetup"))
from setupheaders import NUMBER as _NUMBER, SETUP_DIR, setup_constant, setup_string  # noqa: E402,F401

HEADER = os.path.join(SETUP_DIR, "resources", "resource.h")


def read_header(path=HEADER):
    """{name: number} of the "#define NAME number" lines of a header."""
    with open(path, encoding="utf-8") as f:
        found = re.findall(rf"^\s*#define\s+(\w+)\s+{_NUMBER}\b", f.read(), re.MULTILINE)
    if not found:
        raise RuntimeError(f"{path} defines no ids")
    return {name: int(number, 0) for name, number in found}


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
