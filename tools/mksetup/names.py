"""Name and path rules that the setup applies to what the description names:
bare file names (the package's record names), relative paths that stay
below the installation directory, and the code page they are created in."""

DEVICES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}
# The superscript digits of the Western code page that Windows counts as 1, 2, 3 in COMn and LPTn.
SUPERSCRIPTS = "\u00b9\u00b2\u00b3"
NAME_SIZE = 260  # a record name holds fewer characters


def is_device(name):
    base = name.split(".", 1)[0].rstrip(" ").upper()
    if base in DEVICES:
        return True
    return len(base) == 4 and base[:3] in ("COM", "LPT") and (base[3] in "123456789" or base[3] in SUPERSCRIPTS)


def is_bare_file_name(name):
    """A name Windows keeps as given, of one file directly in a directory."""
    if not name or len(name.encode("cp1251", "replace")) >= NAME_SIZE or name in (".", ".."):
        return False
    if name[-1] in " .":
        return False
    if any(ord(c) < 0x20 or c in '\\/:<>"|?*' for c in name):
        return False
    return not is_device(name)


def stays_below(relative):
    """A relative path of bare names that stays below its directory; empty
    parts (doubled backslashes) pass, a leading backslash does not."""
    if relative.startswith("\\"):
        return False
    return all(not part or is_bare_file_name(part) for part in relative.split("\\"))


def join(*parts):
    """Relative parts joined by single backslashes, empty parts left out."""
    pieces = []
    for part in parts:
        pieces.extend(p for p in part.split("\\") if p)
    return "\\".join(pieces)


def fold(path):
    """A path as Windows compares it: letter case ignored."""
    return path.lower()


def non_ascii(text):
    return any(ord(c) > 0x7F for c in text)
