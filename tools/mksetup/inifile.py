"""The installation description read the way the setup's profile calls read it.

The setup reads velmserv.ini with GetPrivateProfileStringA,
GetPrivateProfileIntA and GetPrivateProfileSectionA on a Windows-1251 file;
this reader gives the same answers on the build machine, and remembers where
each answer came from (its line), so that a finding can name it:

- section and key names match without regard to letter case; of two
  sections of one name only the first is read, and of two keys of one
  section only the first;
- blanks around a key and its value go; a value read as a string loses one
  pair of enclosing quotes (" or '), a section's lines keep them;
- a section's lines skip comments (";") and empty lines;
- a string read into a buffer of N bytes keeps N - 1 characters.
"""
import re

from setupheaders import setup_string

BLANKS = " \t"


class Entry:
    def __init__(self, key, value, line):
        self.key, self.value, self.line = key, value, line

    def text(self):
        """The entry as GetPrivateProfileSectionA gives it."""
        return self.key if self.value is None else f"{self.key}={self.value}"


class Section:
    def __init__(self, name, line):
        self.name, self.line = name, line
        self.entries = []

    def find(self, key):
        for entry in self.entries:
            if entry.key.lower() == key.lower():
                return entry
        return None


class Profile:
    def __init__(self, text, path=setup_string("SETUP_DESCRIPTION_FILE")):
        self.path = path
        self.sections = []
        self.repeated_sections = []   # (section, first) of a second section of one name
        self.repeated_keys = []       # (section, entry, first) of a second key in a section
        current = Section("", 0)
        self.sections.append(current)
        for number, raw in enumerate(text.splitlines(), 1):
            line = raw.strip(BLANKS)
            if not line:
                continue
            if line.startswith("["):
                end = line.rfind("]")
                name = line[1:end] if end > 0 else line[1:]
                current = Section(name, number)
                first = self.section(name)
                if first is not None:
                    self.repeated_sections.append((current, first))
                self.sections.append(current)
                continue
            if line.startswith(";"):
                continue
            if "=" in line:
                key, _, value = line.partition("=")
                entry = Entry(key.rstrip(BLANKS), value.lstrip(BLANKS), number)
            else:
                entry = Entry(line, None, number)
            first = current.find(entry.key) if entry.value is not None else None
            if first is not None:
                self.repeated_keys.append((current, entry, first))
            current.entries.append(entry)

    def section(self, name):
        """The first section of that name, or None."""
        for section in self.sections[1:]:
            if section.name.lower() == name.lower():
                return section
        return None

    def entry(self, section, key):
        found = self.section(section)
        return found.find(key) if found is not None else None

    def raw(self, section, key):
        """The value of a key as GetPrivateProfileStringA gives it before any
        cut (enclosing quotes gone), or None when the key is absent."""
        entry = self.entry(section, key)
        if entry is None or entry.value is None:
            return None
        value = entry.value
        if len(value) >= 2 and value[0] in "\"'" and value[-1] == value[0]:
            value = value[1:-1]
        return value

    def string(self, section, key, default=""):
        value = self.raw(section, key)
        return default if value is None else value

    def line(self, section, key=None):
        """The line of a key, or of the section when no key is given; None when absent."""
        if key is None:
            found = self.section(section)
            return found.line if found is not None else None
        entry = self.entry(section, key)
        return entry.line if entry is not None else None

    def lines(self, section):
        """The lines of a section as GetPrivateProfileSectionA gives them: [(text, line)]."""
        found = self.section(section)
        return [(e.text(), e.line) for e in found.entries] if found is not None else []

    @staticmethod
    def section_bytes(lines):
        """The bytes GetPrivateProfileSectionA needs for these lines: each with its NUL, one more at the end."""
        return sum(len(text.encode("cp1251", "replace")) + 1 for text, _ in lines) + 1


INTEGER = re.compile(r"-?[0-9]+\Z")


def integer(text, default):
    """GetPrivateProfileIntA of a value: (number, plain). The number is what
    the setup gets; plain is False when the text is no plain decimal number
    (Windows and Wine read such texts differently: "23abc", "0x17", " 2")."""
    if text is None or text == "":
        return default, True
    if INTEGER.match(text):
        return int(text), True
    match = re.match(r"[ \t]*([-+]?[0-9]+)", text)
    return (int(match.group(1)) if match else 0), False
