"""The installation description and the product tree, read as the setup reads
them, and checked before a setup is built: every value that the setup would
refuse, pass over or cut is a finding that names its file, section, key and
line.

Findings have three levels: an error stops the build (the setup would stop,
refuse or install something else than written), a warning is shown and the
build goes on (it installs as written, but not everywhere as meant), a note
says what the setup will do with a value that is easy to misread.
"""
import os
import re

import keys
import names
from inifile import Profile, integer
from setupheaders import setup_constant, setup_string

# The setup's names and limits, read from its headers so that a change there reaches the check.
DESCRIPTION = setup_string("SETUP_DESCRIPTION_FILE")
FIRST_VERSION = (1, 3)          # the install sequence refuses older packages
REGISTRY_KEY = "HKLM\\" + setup_string("SETUP_REG_KEY")
DATA_DIRS = [r"Data\Main", r"Data\Servers", r"Data\Protected", r"Data\Wksta"]
PATH_CHARS = setup_constant("SETUP_PATH_SIZE") - 1
MAX_SELECTABLE = setup_constant("GUI_COMPONENT_BOXES")   # check boxes of the components page
MAX_SERVICES = setup_constant("SETUP_MAX_SERVICES")      # slots of the service descriptions and of the table
MAX_OFFERS = setup_constant("SETUP_MAX_RUN_AFTER")       # offers of the finish page
# The longest values the setup reads, in characters (its buffers less the NUL).
TEXT_CHARS = setup_constant("SETUP_INI_TEXT_SIZE") - 1              # most values
BRANDING_CHARS = setup_constant("SETUP_BRANDING_VALUE_SIZE") - 1    # a value of [Cprt<n>]
SERVICE_CHARS = setup_constant("SETUP_SERVICE_VALUE_SIZE") - 1      # "bin", "ap", "dne", "dnr" of [Svc.<key>]
DEPENDENCY_CHARS = setup_constant("SETUP_DEPENDENCY_VALUE_SIZE") - 1  # "d" of [Svcenv.<name>]
RECORD_DIR_CHARS = setup_constant("SETUP_RECORD_DIR_SIZE") - 1      # "Dir" of a [Files] entry
SERVICE_TYPES = {1: "kernel driver", 2: "file system driver", 16: "own process", 32: "shared process",
                 16 | 256: "own process, interactive", 32 | 256: "shared process, interactive"}
DRIVER_TYPES = {1, 2}
START_TYPES = {-1: "not created", 0: "boot", 1: "system", 2: "automatic", 3: "on demand", 4: "disabled"}
# Special folders a shortcut may stand in (CSIDL): the archive check refuses any other.
FOLDERS = {2: "Programs", 7: "Startup", 11: "Start Menu", 16: "Desktop", 22: "All Users Start Menu",
           23: "All Users Programs", 24: "All Users Startup", 25: "All Users Desktop"}
# The configurations of a machine: [ISvcs<n>], n = master-stop + 2 for 64-bit Windows.
CONFIGURATIONS = [(0, "xp32", "Windows XP (32-bit)"), (1, "xp32", "Windows XP (32-bit), master-stop"),
                  (2, "win7-64", "Windows 7 (64-bit)"), (3, "win7-64", "Windows 7 (64-bit), master-stop")]
# Buffer sizes of the setup's reads, in bytes with the terminator.
SECTION_BYTES = {"ISections": 4096, "ISvcs": setup_constant("SETUP_SERVICE_LIST_BYTES"),
                 "Files": setup_constant("SETUP_FILE_LIST_BYTES"), "VolatileFiles": setup_constant("SETUP_FILE_LIST_BYTES"),
                 "Start Menu": 1024, "InstdRuns": 4096, "InstdRunsE": 4096}
LINE_CHARS = 127                # a line of [ISections], [ISvcs...], [Files], [Start Menu] is cut there
OFFER_LINE_CHARS = 299
OFFER_TEXT_CHARS = 255


def default_publisher():
    """The maker's name when the description gives none: the product key's, as the setup takes it."""
    return REGISTRY_KEY.rsplit("\\", 1)[1]


class Finding:
    def __init__(self, level, path, line, section, key, text):
        self.level, self.path, self.line, self.section, self.key, self.text = level, path, line, section, key, text

    def __str__(self):
        where = f"{self.path}:{self.line}" if self.line else self.path
        place = f"[{self.section}]" if self.section else ""
        if self.key:
            place += f" {self.key}"
        return f"{where}: {self.level}: {place + ': ' if place else ''}{self.text}"


class Findings(list):
    def __init__(self, path):
        super().__init__()
        self.path = path

    def add(self, level, text, section=None, key=None, line=None, path=None):
        finding = Finding(level, path or self.path, line, section, key, text)
        if not any(str(f) == str(finding) for f in self):  # one finding of several configurations
            self.append(finding)

    def errors(self):
        return [f for f in self if f.level == "error"]


# ---------------------------------------------------------------- the tree

class Tree:
    """The product tree: one folder per section, in the order the package
    holds them (name order); each section's plain files."""

    def __init__(self, root):
        self.root = root
        self.sections = sorted((d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))),
                               key=os.fsencode)
        self.files = {}
        self.ignored = {}
        for section in self.sections:
            folder = os.path.join(root, section)
            plain, ignored = [], []
            for name in sorted(os.listdir(folder), key=os.fsencode):
                path = os.path.join(folder, name)
                (ignored if os.path.isdir(path) and not os.path.islink(path) else plain).append(name)
            self.files[section] = plain
            self.ignored[section] = ignored

    def section(self, name):
        """The package section that a component names (letter case ignored), or None."""
        return next((s for s in self.sections if s.lower() == name.lower()), None)

    def size(self, section, name):
        return os.path.getsize(os.path.join(self.root, section, name))

    def path(self, section, name):
        return os.path.join(self.root, section, name)

    def holding(self, name):
        """The sections that hold a plain file of that name (letter case ignored)."""
        return [s for s in self.sections if any(f.lower() == name.lower() for f in self.files[s])]


# ------------------------------------------------------------ encoding

def decode(data, path, findings):
    """The description's text, or None when it is refused. Windows-1251 is
    what the setup reads; UTF-8 (and UTF-16 with its mark) is converted when
    every character has a Windows-1251 form, and refused when not."""
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        kind, text = "UTF-16", data.decode("utf-16")
    elif data.startswith(b"\xef\xbb\xbf"):
        kind, text = "UTF-8", data[3:].decode("utf-8", "replace")
    elif any(b > 0x7F for b in data):
        try:
            kind, text = "UTF-8", data.decode("utf-8")
        except UnicodeDecodeError:
            kind, text = None, None
    else:
        kind, text = None, data.decode("ascii")
    if b"\0" in data and kind != "UTF-16":
        findings.add("error", "holds NUL bytes: no text file")
        return None
    if kind is None and text is None:
        if b"\x98" in data:
            line = data[:data.index(b"\x98")].count(b"\n") + 1
            findings.add("error", "byte 0x98 has no character in Windows-1251: the file is in another code page",
                         line=line)
            return None
        return data.decode("cp1251")
    if kind is None:
        return text  # ASCII alone
    lacking = {}
    for number, line in enumerate(text.splitlines(), 1):
        for c in line:
            try:
                c.encode("cp1251")
            except UnicodeEncodeError:
                lacking.setdefault(c, number)
    if lacking:
        for c, number in sorted(lacking.items(), key=lambda item: item[1]):
            findings.add("error", f"{kind} text with {c!r} (U+{ord(c):04X}), which Windows-1251 cannot hold; "
                                  "the setup reads the description in Windows-1251 only", line=number)
        return None
    findings.add("note", f"{kind} text converted to Windows-1251, the code page the setup reads "
                         "(keep the file in Windows-1251 to build it as it is)")
    return text


# ---------------------------------------------------------- the reading

class Component:
    def __init__(self, name, line):
        self.name, self.line = name, line
        self.section = None          # the package section it installs
        self.display = {"en": name, "ru": name}
        self.sub_dir = ""
        self.selectable = self.keep_existing = 0
        self.ask_if_newer = self.preselect_on_upgrade = 1


class Service:
    def __init__(self, key, line):
        self.key, self.line = key, line
        self.name = self.bin = self.ap = None
        self.display = {"en": None, "ru": None}
        self.type = 0

    def program(self):
        return names.join(self.ap or "", self.bin or "")


class TableEntry:
    def __init__(self, service, settings, line):
        self.service, self.settings, self.line = service, settings, line
        self.dependencies = []
        self.start = 0
        self.start_after = 0


class Shortcut:
    def __init__(self, section, line):
        self.section, self.line = section, line
        self.path = {"en": "", "ru": ""}
        self.description = {"en": "", "ru": ""}
        self.csidl = -1
        self.target = section
        self.arguments = ""


class Offer:
    def __init__(self, language, caption, command, line):
        self.language, self.caption, self.command, self.line = language, caption, command, line
        self.kind = {"R": "open", "S": "start service"}.get(command[:1].upper(), "nothing")
        self.target = None            # the file below the installation directory, or the service name


class Description:
    """What the setup reads from the description, with the findings of the
    reading and of the check against the tree."""

    def __init__(self, tree, trademark=0, system_services=()):
        self.tree = tree
        self.trademark = trademark
        self.system_services = {s.lower() for s in system_services}
        self.section = None
        self.findings = Findings(DESCRIPTION)
        self.text = None
        self.converted = False
        self.components, self.services, self.shortcuts, self.files = [], [], [], []
        self.tables = {}
        self.offers = {"en": [], "ru": []}
        self.names = {}
        self.default_dir = {"xp32": "", "win7-64": ""}
        self.version = None
        self.build_time = ""
        self.reg_value = "ServerPath"
        self.publisher = default_publisher()
        self._find()
        if self.text is not None:
            self.profile = Profile(self.text, self.findings.path)
            self._read()

    # -- where the description is
    def _find(self):
        holders = [s for s in self.tree.sections if DESCRIPTION in self.tree.files[s]]
        if not holders:
            self.findings.add("error", f"no section of {self.tree.root} holds {DESCRIPTION}: the setup stops with "
                                       f"'No {DESCRIPTION} file in archive!'", path=self.tree.root)
            return
        # The setup reads every section's description in package order; the last readable one counts.
        self.section = holders[-1]
        self.findings.path = f"{self.section}/{DESCRIPTION}"
        for other in holders[:-1]:
            self.findings.add("warning", f"{other}/{DESCRIPTION} is read first and then replaced by this one, "
                                         "the last in the package's order")
        with open(self.tree.path(self.section, DESCRIPTION), "rb") as f:
            data = f.read()
        text = decode(data, self.findings.path, self.findings)
        if text is not None:
            self.text = text
            self.converted = any(f.level == "note" and "converted" in f.text for f in self.findings)

    def cp1251(self):
        """The description as the setup reads it: Windows-1251 bytes."""
        return self.text.encode("cp1251")

    # -- helpers
    def _add(self, level, text, section=None, key=None, line=None):
        if line is None and section is not None:
            line = self.profile.line(section, key) if key else self.profile.line(section)
        self.findings.add(level, text, section=section, key=key, line=line)

    def _string(self, section, key, limit, default=""):
        """The value as a buffer of limit + 1 bytes takes it; a longer one is an error."""
        value = self.profile.raw(section, key)
        if value is None:
            return default
        if len(value) > limit:
            self._add("error", f"{len(value)} characters; the setup reads at most {limit} and would cut the rest",
                      section, key)
            return value[:limit]
        return value

    def _integer(self, section, key, default):
        value, plain = integer(self.profile.raw(section, key), default)
        if not plain:
            self._add("error", f"{self.profile.raw(section, key)!r} is no plain decimal number (the setup would read "
                               f"{value})", section, key)
        return value

    def _lines(self, section, limit=LINE_CHARS):
        """The "key=value" lines of a section as the setup splits them: [(key, value, line)]."""
        lines = self.profile.lines(section)
        capacity = SECTION_BYTES.get(section) or SECTION_BYTES.get(section.rstrip("0123456789"), 1024)
        if Profile.section_bytes(lines) > capacity - 2:
            self._add("error", f"the section needs {Profile.section_bytes(lines)} bytes; the setup reads "
                               f"{capacity - 2} and would lose the lines after them", section)
        result = []
        for text, line in lines:
            if len(text) > limit:
                self._add("error", f"the line has {len(text)} characters; the setup reads at most {limit} and would "
                                   "cut it", section, line=line)
                continue
            if "=" not in text:
                self._add("warning", f"{text!r} has no '=': the setup passes over it", section, line=line)
                continue
            key, _, value = text.partition("=")
            result.append((key, value, line))
        return result

    def _ascii_warning(self, text, what, section, key, line=None):
        if text and names.non_ascii(text):
            self._add("warning", f"{what} {text!r} is not ASCII: it installs right only on a machine whose ANSI "
                                 "code page holds its letters (Windows-1251 for Cyrillic)", section, key, line)

    # -- the sections
    def _read(self):
        p = self.profile
        for section, first in p.repeated_sections:
            self._add("error", f"a second [{section.name}] (the first is on line {first.line}): the setup reads only "
                               "the first", line=section.line)
        for section, entry, first in p.repeated_keys:
            self._add("error", f"a second {entry.key} (the first is on line {first.line}): the setup reads only the "
                               "first", section.name, entry.key, line=entry.line)
        self._read_info()
        self._read_branding()
        self._read_components()
        self._read_files()
        self._read_services()
        self._read_shortcuts()
        self._read_offers()
        self._check_tree()
        self._check_keys()

    def _read_info(self):
        p = self.profile
        text = p.raw("Info", "Version")
        if text is None:
            self._add("error", f"missing: the setup finds no description in the package ('No {DESCRIPTION} file in "
                               "archive!')", "Info", "Version", line=p.line("Info"))
        else:
            parts = text.split(".")
            if len(parts) != 2 or not all(part.isdigit() and part.isascii() for part in parts):
                read = _read_version(text)
                if read is None:
                    self._add("error", f"{text!r} is not two numbers separated by a point: the setup takes the "
                                       "package for one without a description (version 0.0, no components, "
                                       f"'No {DESCRIPTION} file in archive!')", "Info", "Version")
                else:
                    self._add("error", f"{text!r} is not two numbers separated by a point: the setup reads it as "
                                       f"{read[0]}.{read[1]}", "Info", "Version")
            else:
                major, minor = int(parts[0]), int(parts[1])
                if major > 0xFFFF or minor > 0xFFFF:
                    self._add("error", f"{text}: each number holds at most 65535 (16 bits in the setup's version "
                                       "value and in its version resource)", "Info", "Version")
                elif (major, minor) < FIRST_VERSION:
                    self._add("error", f"{text} is below {FIRST_VERSION[0]}.{FIRST_VERSION[1]}, the first version "
                                       f"the setup installs ('{DESCRIPTION} file - wrong version!')", "Info", "Version")
                else:
                    self.version = (major, minor)
        self.build_time = self._string("Info", "BuildTime", 49)
        value = self._string("Info", "RegBasePath", TEXT_CHARS)
        if value:
            self.reg_value = value
            self._ascii_warning(value, "the registry value name", "Info", "RegBasePath")

    def _read_branding(self):
        branding = f"Cprt{self.trademark}"
        if self.profile.section(branding) is None:
            self._add("error", f"no branding section for trademark {self.trademark}: the product names are empty and "
                               "the default directory is a bare drive letter", branding, line=0)
            return
        for key, tag in (("0DefaultInstDir", "xp32"), ("0DefaultInstDir64", "win7-64")):
            tail = self._string(branding, key, BRANDING_CHARS)
            if not tail:
                self._add("error", "missing: the default directory is the bare drive letter of the Windows directory",
                          branding, key, line=self.profile.line(branding))
                continue
            rest = tail[2:]
            if not tail.startswith(":\\") or not rest or not names.stays_below(rest):
                self._add("error", f"{tail!r} is no directory: the value follows the drive letter and begins with "
                                   "':\\' (':\\Product\\Server')", branding, key)
                continue
            if 1 + len(tail) > PATH_CHARS:
                self._add("error", f"the directory would have more than {PATH_CHARS} characters", branding, key)
            self.default_dir[tag] = "C" + tail
            self._ascii_warning(tail, "the default directory", branding, key)
        prefix = self.profile.raw(branding, "SetupExePfx")
        if prefix is not None and not names.is_bare_file_name(prefix):
            self._add("error", f"{prefix!r} is no bare name: the setup never looks for a newer package under it",
                      branding, "SetupExePfx")
        name_section = self._string(branding, "6", 127)
        if not name_section:
            self._add("error", "missing: the setup finds no product names and shows empty titles", branding, "6",
                      line=self.profile.line(branding))
            return
        if self.profile.section(name_section) is None:
            self._add("error", f"names the section [{name_section}], which the description lacks: the product names "
                               "are empty", branding, "6")
            return
        for key, tag, limit in (("ProductName", "en", 255), ("ProductNameR", "ru", 255),
                                ("ProductLongName", "en long", 255), ("ProductLongNameR", "ru long", 255),
                                ("E-Mail", "e-mail", 99)):
            value = self._string(name_section, key, min(limit, BRANDING_CHARS))
            if not value and key != "E-Mail":
                self._add("error", "missing: the setup shows an empty product name in its titles", name_section, key,
                          line=self.profile.line(name_section))
            if tag.startswith("en"):
                self._ascii_warning(value, "the English product name", name_section, key)
            self.names[tag] = value
        publisher = self._string(name_section, "Publisher", 255)
        if publisher:
            self.publisher = publisher

    def _read_components(self):
        if self.profile.section("ISections") is None or not self.profile.lines("ISections"):
            self._add("error", "missing or empty: the setup stops with 'ISections not defined!'", "ISections", line=0)
            return
        seen = {}
        for key, _, line in self._lines("ISections"):
            if not key:
                self._add("warning", "a line without a component name: the setup passes over it", "ISections",
                          line=line)
                continue
            if key.lower() in seen:
                self._add("error", f"{key} is listed twice (first on line {seen[key.lower()]}): its files are copied "
                                   "twice", "ISections", line=line)
                continue
            seen[key.lower()] = line
            c = Component(key, line)
            section = f"Sec.{key}"
            c.selectable = self._integer(section, "au", 0)
            c.keep_existing = self._integer(section, "se", 0)
            c.preselect_on_upgrade = self._integer(section, "snf", 1)
            c.ask_if_newer = self._integer(section, "anp", 1)
            c.display = {"en": self._string(section, "une", 127, key), "ru": self._string(section, "un", 127, key)}
            c.sub_dir = self._string(section, "d", 127)
            if c.sub_dir and not names.stays_below(c.sub_dir):
                self._add("error", f"{c.sub_dir!r} does not stay below the installation directory: the copy step "
                                   "refuses the component", section, "d")
            self._ascii_warning(c.sub_dir, "the directory", section, "d")
            self._ascii_warning(c.display["en"] if self.profile.raw(section, "une") else "", "the English name",
                                section, "une")
            c.section = self.tree.section(key)
            if c.section is None:
                self._add("error", f"the package has no section {key} (sections: {', '.join(self.tree.sections)}): "
                                   f"the setup stops with 'ERROR: Section {key} not present!'", "ISections", line=line)
            self.components.append(c)
        selectable = [c for c in self.components if c.selectable]
        if len(selectable) > MAX_SELECTABLE:
            self._add("error", f"{len(selectable)} components are offered (au); the components page shows "
                               f"{MAX_SELECTABLE}", "ISections")
        listed = {c.section for c in self.components}
        for section in self.tree.sections:
            if section not in listed:
                self.findings.add("warning", f"the package section {section} is no component of [ISections]: its "
                                             "files are packed but never installed")
        if self.section is not None:
            holder = next((c for c in self.components if c.section == self.section), None)
            file_dir = self.profile.raw(DESCRIPTION, "ASubDir")
            if holder is None:
                self._add("error", f"{self.section}, the section holding {DESCRIPTION}, is no component: the "
                                   "installation keeps no description, and no later run finds it", "ISections")
            elif holder.selectable or holder.sub_dir or file_dir:
                self._add("error", f"{self.section} holds {DESCRIPTION}, so it must always be installed (no au) into "
                                   "the installation directory itself (no d, no ASubDir for the description): later "
                                   "runs and the removal look for it there", f"Sec.{self.section}",
                          line=self.profile.line(f"Sec.{self.section}") or holder.line)

    def component_of(self, section):
        return next((c for c in self.components if c.section == section), None)

    def installed(self):
        """{folded path below the installation directory: (path, section, name)} of every
        file a fresh installation copies (every component chosen)."""
        result = {}
        for c in self.components:
            if c.section is None:
                continue
            for name in self.tree.files[c.section]:
                sub = self.profile.string(name, "ASubDir")[:TEXT_CHARS]
                path = names.join(c.sub_dir, sub, name)
                result[names.fold(path)] = (path, c.section, name)
        return result

    def optional_installer(self, path):
        """The component offered with a check box (au) that installs the file
        at path below the installation directory, when only such components
        install it; None when an always installed one does, or none."""
        folded = names.fold(names.join(path))
        installers = [c for c in self.components if c.section is not None and any(
            names.fold(names.join(c.sub_dir, self.profile.string(name, "ASubDir")[:TEXT_CHARS], name)) == folded
            for name in self.tree.files[c.section])]
        return installers[0] if installers and all(c.selectable for c in installers) else None

    def _optional_warning(self, path, what, left_out, section, key=None, line=None):
        """A service, shortcut or offer that points at a file of an optional
        component: when that is left out, the setup does not make it."""
        component = self.optional_installer(path)
        if component is not None:
            self._add("warning", f"{what} {names.join(path)}, which only the optional component {component.name} "
                                 f"installs (au={component.selectable}): without it {left_out}", section, key, line)

    def _read_files(self):
        installed = self.installed()
        for c in self.components:
            if c.section is None:
                continue
            for name in self.tree.files[c.section]:
                sub = self._string(name, "ASubDir", TEXT_CHARS)
                if sub and not names.stays_below(sub):
                    self._add("error", f"{sub!r} does not stay below the component's directory: the copy step stops "
                                       f"at {name}", name, "ASubDir")
                self._ascii_warning(sub, "the directory", name, "ASubDir")
        for listing in ("Files", "VolatileFiles"):
            for key, value, line in self._lines(listing):
                if not value:
                    self._add("warning", f"{key}= names no file: the setup passes over it", listing, line=line)
                    continue
                entry = {"list": listing, "key": key, "name": value, "line": line, "dir": False, "applies": True}
                self.files.append(entry)
                if self.profile.string(value, "Type")[:127].lower() == "dir":
                    entry["dir"] = True
                    continue
                # The removal deletes the file the key names, whatever the trademark.
                if listing == "Files" and key.lower() != value.lower():
                    self._add("error", f"the removal deletes {key}, the installation checks {value}: write the file "
                                       "name on both sides", listing, line=line)
                    continue
                utm = self._string(value, "Utm", 127)
                if utm:
                    entry["applies"] = _utm_applies(utm, self.trademark)
                    if not entry["applies"]:
                        self._add("note", f"Utm={utm}: not checked for trademark {self.trademark} (the copy step "
                                          "installs every file of a section all the same)", value, "Utm")
                if entry["applies"] and (not names.is_bare_file_name(value) or not self.tree.holding(value)):
                    self._add("error", f"{value} is not in the package (no section holds it): the setup stops with "
                                       f"'ERROR: File {value} not present in the archive!'", listing, line=line)
                    continue
                if listing != "Files":
                    continue
                where = [installed[k] for k in installed if installed[k][2].lower() == value.lower()]
                if not where:
                    self._add("warning", f"{value} lies in no installed component: it is checked but never copied",
                              listing, line=line)
                    continue
                removal_dir = self._string(value, "Dir", RECORD_DIR_CHARS).strip("\\")
                removed = names.join(removal_dir, key)
                if all(names.fold(removed) != names.fold(w[0]) for w in where):
                    self._add("error", f"the removal deletes {removed}, but the copy puts the file at {where[0][0]}: "
                                       f"give [{value}] Dir={names.join(*where[0][0].split(chr(92))[:-1]) or '(none)'}",
                              value if self.profile.line(value, "Dir") else listing, "Dir" if
                              self.profile.line(value, "Dir") else None, line=self.profile.line(value, "Dir") or line)

    def _read_services(self):
        lines = self._lines("ISvcs")
        if self.profile.section("ISvcs") is None:
            for n in range(4):
                if self.profile.section(f"ISvcs{n}") is not None:
                    self._add("error", "without [ISvcs] the setup reads no service", f"ISvcs{n}")
            return
        by_name = {}
        for key, _, line in lines:
            s = self._read_service(key, line, by_name)
            if s:
                by_name[s.name.lower()] = s
                self.services.append(s)
        if len(self.services) > MAX_SERVICES:
            self._add("error", f"{len(self.services)} services; the setup keeps {MAX_SERVICES}", "ISvcs")
        installed = self.installed()
        for number, _, title in CONFIGURATIONS:
            self.tables[number] = self._read_table(f"ISvcs{number}", title, installed)

    # -- one service description [Svc.key]: the Service, or None where the setup drops it
    def _read_service(self, key, line, by_name):
        section = f"Svc.{key}"
        if self.profile.section(section) is None:
            self._add("error", f"{key} has no section [{section}]: the setup passes over it", "ISvcs", line=line)
            return None
        s = Service(key, line)
        s.bin = self._string(section, "bin", SERVICE_CHARS) or None
        s.ap = self._string(section, "ap", SERVICE_CHARS) or None
        s.display = {"en": self._string(section, "dne", SERVICE_CHARS) or None,
                     "ru": self._string(section, "dnr", SERVICE_CHARS) or None}
        s.type = self._integer(section, "t", 0)
        name = self._string(section, "n", 255, "")
        if not self._service_type_kept(s, section) or not self._service_name_kept(name, section, by_name):
            return None
        s.name = name
        self._check_service_program(s, section)
        return s

    def _service_type_kept(self, s, section):
        if s.type == 0:
            self._add("error", "missing or 0: the setup drops the service (write 16 for a service program, 1 "
                               "for a kernel driver)", section, "t", line=self.profile.line(section, "t") or
                      self.profile.line(section))
            return False
        if s.type not in SERVICE_TYPES:
            self._add("error", f"{s.type} is no service type: 1 kernel driver, 2 file system driver, 16 own "
                               "process, 32 shared process (16 or 32 plus 256: interactive)", section, "t")
        return True

    def _service_name_kept(self, name, section, by_name):
        if not name:
            self._add("error", "no service name: the setup drops the service", section, "n",
                      line=self.profile.line(section))
            return False
        if "/" in name or "\\" in name:
            self._add("error", f"{name!r}: Windows refuses a service name with a slash or backslash", section, "n")
        self._ascii_warning(name, "the service name", section, "n")
        if name.lower() in by_name:
            self._add("error", f"{name} is also the name of [Svc.{by_name[name.lower()].key}]: the setup uses only "
                               "the first", section, "n")
            return False
        return True

    def _check_service_program(self, s, section):
        if not s.bin:
            self._add("error", "missing: the service has no program, and the archive check refuses it", section,
                      "bin", line=self.profile.line(section))
        elif not names.is_bare_file_name(s.bin) or "%" in s.bin:
            self._add("error", f"{s.bin!r} is no bare file name: the archive check refuses it", section, "bin")
        if s.ap and (not names.stays_below(s.ap) or "%" in s.ap):
            self._add("error", f"{s.ap!r} does not stay below the installation directory: the archive check "
                               "refuses it", section, "ap")
        for key, what in (("bin", "the program name"), ("ap", "the directory"), ("dne", "the English name")):
            self._ascii_warning(self.profile.string(section, key), what, section, key)

    # -- the table of one configuration [ISvcsN]: its entries, checked as a whole
    def _read_table(self, section, title, installed):
        table = []
        if self.profile.section(section) is None:
            if self.services:
                self._add("warning", f"missing: {title} gets no service", section, line=0)
            return table
        entries = self._lines(section)
        if not entries:
            self._add("error", "no line with '=': the setup says 'No services in configuration!'", section)
            return table
        for key, settings, line in entries:
            entry = self._table_entry(section, key, settings, line, table)
            if entry:
                table.append(entry)
        self._check_dependencies(section, title, table)
        self._check_table_programs(table, installed)
        return table

    def _table_entry(self, section, key, settings, line, table):
        service = next((s for s in self.services if s.key.lower() == key.lower()), None)
        if service is None:
            self._add("error", f"{key} names no service of [ISvcs] that the setup keeps: the line is passed "
                               "over", section, line=line)
            return None
        if any(e.service is service for e in table):
            self._add("error", f"{key} is listed twice: the second creation fails", section, line=line)
            return None
        entry = TableEntry(service, settings, line)
        env = f"Svcenv.{settings}"
        if self.profile.section(env) is None:
            self._add("error", f"names the settings [{env}], which the description lacks: the service would "
                               "be created with start type 0 (boot)", section, line=line)
            return None
        self._read_start(entry, env)
        value = self._string(env, "d", DEPENDENCY_CHARS)
        entry.dependencies = [d for d in value.split("`") if d]
        return entry

    # The start settings [Svcenv.x] of one entry: s, and sts only where the setup starts the service.
    def _read_start(self, entry, env):
        if self.profile.raw(env, "s") is None:
            self._add("error", "missing: a missing s is start type 0 (boot); write s=2 (automatic), 3 (on "
                               "demand), 4 (disabled) or -1 (not created)", env, "s",
                      line=self.profile.line(env))
        entry.start = self._integer(env, "s", 0)
        entry.start_after = self._integer(env, "sts", 0)
        if entry.start not in START_TYPES:
            self._add("error", f"{entry.start} is no start type: 0 boot, 1 system, 2 automatic, 3 on demand, "
                               "4 disabled, -1 not created", env, "s")
        elif entry.start in (0, 1) and entry.service.type not in DRIVER_TYPES:
            self._add("error", f"start type {entry.start} ({START_TYPES[entry.start]}) is for drivers only; "
                               f"Windows refuses it for the service {entry.service.name} (t={entry.service.type})",
                      env, "s")
        if entry.start_after and entry.start not in (2, 3):
            self._add("warning", f"sts={entry.start_after}: the setup starts only services of start type 2 "
                                 "or 3, so this one is not started", env, "sts")

    # Dependencies name services of the same table (or Windows' own, when given).
    def _check_dependencies(self, section, title, table):
        known = {e.service.name.lower(): e for e in table}
        for entry in table:
            env = f"Svcenv.{entry.settings}"
            for dep in entry.dependencies:
                if dep.lower() == entry.service.name.lower():
                    self._add("error", f"{entry.service.name} depends on itself: it never starts", env, "d")
                elif dep.lower() not in known and dep.lower() not in self.system_services:
                    self._add("error", f"{dep} is no service of {section} ({title}); a service of Windows is "
                                       "named with mksetup --system-service", env, "d")
                elif dep.lower() in known and known[dep.lower()].start in (-1, 4):
                    self._add("warning", f"{dep} is {START_TYPES[known[dep.lower()].start]} in {section}: "
                                         f"{entry.service.name} cannot start", env, "d")
        cycle = _dependency_cycle(table)
        if cycle:
            self._add("error", f"the dependencies run in a circle ({' -> '.join(cycle)}): none of them starts",
                      section)

    def _check_table_programs(self, table, installed):
        for entry in table:
            program = entry.service.program()
            if entry.service.bin and names.fold(program) not in installed:
                self._add("error", f"{entry.service.name} runs {program}, which no component installs there",
                          f"Svc.{entry.service.key}", "bin")
            elif entry.service.bin and entry.start != -1:
                self._optional_warning(program, f"{entry.service.name} runs", "the service is not created",
                                       f"Svc.{entry.service.key}", "bin")

    def _read_shortcuts(self):
        installed = self.installed()
        for key, section, line in self._lines("Start Menu"):
            if not section:
                continue
            sc = Shortcut(section, line)
            tm = self.trademark
            sc.path = {"en": self._string(section, f"elnk{tm}", TEXT_CHARS), "ru": self._string(section, f"lnk{tm}", TEXT_CHARS)}
            raw_spf = self.profile.raw(section, "spf")
            sc.csidl = self._integer(section, "spf", -1)
            sc.target = self._string(section, "trg", TEXT_CHARS, section)
            sc.description = {"en": self._string(section, "edsc", TEXT_CHARS), "ru": self._string(section, "dsc", TEXT_CHARS)}
            sc.arguments = self._string(section, "arg", TEXT_CHARS)
            if raw_spf is None or sc.csidl == -1:
                self._add("warning", "no spf: the setup makes no shortcut of this entry", section,
                          line=self.profile.line(section) or line)
                continue
            if sc.csidl not in FOLDERS:
                allowed = ", ".join(f"{k} {v}" for k, v in FOLDERS.items())
                self._add("error", f"{sc.csidl} is no allowed folder ({allowed}): the archive check refuses it",
                          section, "spf")
                continue
            for language, key2 in (("en", f"elnk{tm}"), ("ru", f"lnk{tm}")):
                path = sc.path[language]
                if not path:
                    self._add("warning", f"missing: {'English' if language == 'en' else 'Russian'} runs make no "
                                         "shortcut of this entry", section, key2, line=self.profile.line(section))
                    continue
                last = path.strip(" \t").split("\\")[-1]
                if not names.stays_below(path.strip(" \t")) or not last:
                    self._add("error", f"{path!r} leads out of its folder: the archive check refuses it", section, key2)
                if language == "en":
                    self._ascii_warning(path, "the shortcut name", section, key2)
            if not names.stays_below(sc.target):
                self._add("error", f"{sc.target!r} leads out of the installation directory: the archive check refuses "
                                   "it", section, "trg" if self.profile.raw(section, "trg") else None)
            elif names.fold(names.join(sc.target)) not in installed:
                self._add("error", f"the shortcut points at {sc.target}, which no component installs there", section,
                          "trg" if self.profile.raw(section, "trg") else None, line=self.profile.line(section, "trg")
                          or self.profile.line(section))
            else:
                self._optional_warning(sc.target, "the shortcut points at", "no shortcut is made", section,
                                       "trg" if self.profile.raw(section, "trg") else None,
                                       line=self.profile.line(section, "trg") or self.profile.line(section))
            self._ascii_warning(sc.description["en"], "the English description", section, "edsc")
            self.shortcuts.append(sc)

    def _read_offers(self):
        installed = self.installed()
        names_in_tables = {e.service.name.lower() for table in self.tables.values() for e in table}
        for language, section in (("en", "InstdRunsE"), ("ru", "InstdRuns")):
            if self.profile.section(section) is None:
                other = "InstdRuns" if language == "en" else "InstdRunsE"
                if self.profile.section(other) is not None:
                    self._add("warning", f"missing while [{other}] is there: "
                                         f"{'English' if language == 'en' else 'Russian'} runs offer nothing",
                              section, line=0)
                continue
            for key, text, line in self._lines(section, OFFER_LINE_CHARS):
                caption, bar, command = text.partition("|")
                if not bar or not caption:
                    self._add("error", "no 'caption|command': the offer is not shown", section, line=line)
                    continue
                if len(command) > OFFER_TEXT_CHARS:
                    self._add("error", f"the command has {len(command)} characters; the setup takes at most "
                                       f"{OFFER_TEXT_CHARS} and drops the offer", section, line=line)
                    continue
                if len(caption) > OFFER_TEXT_CHARS:
                    self._add("error", f"the caption has {len(caption)} characters; the setup cuts it at "
                                       f"{OFFER_TEXT_CHARS}", section, line=line)
                offer = Offer(language, caption[:OFFER_TEXT_CHARS], command, line)
                if language == "en":
                    self._ascii_warning(caption, "the English caption", section, None, line)
                if offer.kind == "nothing":
                    self._add("error", f"{command!r} begins with neither R (open a file) nor S (start a service): the "
                                       "offer does nothing", section, line=line)
                    continue
                if offer.kind == "start service":
                    offer.target = command[1:]
                    if offer.target.lower() not in names_in_tables:
                        self._add("error", f"{offer.target} is no service of the product's tables: the setup does "
                                           "not show the offer", section, line=line)
                        continue
                    service = next(s for s in self.services if s.name.lower() == offer.target.lower())
                    if service.bin:
                        self._optional_warning(service.program(), f"the offer starts {service.name}, which runs",
                                               "the offer is not shown", section, line=line)
                else:
                    target = _installed_file(command[1:])
                    if target is None:
                        self._add("error", f"{command[1:]!r} is no file below the installation directory (write "
                                           "R*1file, or R\"*1file\" arguments): the setup refuses to open it",
                                  section, line=line)
                        continue
                    offer.target = target
                    if names.fold(target) not in installed:
                        self._add("error", f"the offer opens {target}, which no component installs there", section,
                                  line=line)
                        continue
                    self._optional_warning(target, "the offer opens", "the offer is not shown", section, line=line)
                self.offers[language].append(offer)
            if len(self.offers[language]) > MAX_OFFERS:
                self._add("error", f"{len(self.offers[language])} offers; the finish page shows {MAX_OFFERS}", section)

    def _check_tree(self):
        for section in self.tree.sections:
            self._ascii_warning_path(section, f"the section name {section!r}")
            for name in self.tree.files[section]:
                try:
                    name.encode("cp1251")
                except UnicodeEncodeError:
                    self.findings.add("error", f"{section}/{name}: the name has no Windows-1251 form",
                                      path=self.tree.root)
                    continue
                if not names.is_bare_file_name(name):
                    self.findings.add("error", f"{section}/{name}: no name of a Windows file", path=self.tree.root)
                elif names.non_ascii(name):
                    self.findings.add("warning", f"{section}/{name}: the file name is not ASCII: it installs right "
                                                 "only on a machine whose ANSI code page holds its letters "
                                                 "(Windows-1251 for Cyrillic)", path=self.tree.root)
            for name in self.tree.ignored[section]:
                self.findings.add("warning", f"{section}/{name}: a folder inside a section is not packed",
                                  path=self.tree.root)
        for section in self.tree.sections:
            if not self.tree.files[section]:
                component = self.component_of(section)
                self.findings.add("error", f"the section {section} holds no file, and a package holds no empty "
                                           "section: the build would fail when it packs it",
                                  section="ISections" if component else None, line=component.line if component
                                  else None, path=None if component else self.tree.root)
        self._check_same_names()
        listed = {e["name"].lower() for e in self.files}
        for path, section, name in self.installed().values():
            if name.lower() not in listed and name != DESCRIPTION:
                self.findings.add("note", f"{section}/{name} is installed as {path} but listed in neither [Files] nor "
                                          "[VolatileFiles]: the removal leaves it")

    def section_kinds(self):
        """{section as written: set of kinds of keys.SECTION_KEYS} of the sections
        whose keys the setup reads; the list sections and sections the setup
        never reads are not in it."""
        p = self.profile
        named = {}                                  # folded name -> kinds
        for section in p.sections[1:]:
            name = section.name
            if name.lower() == "info":
                named.setdefault(name.lower(), set()).add("[Info]")
            elif re.fullmatch(r"cprt" + keys.NUMBER, name, re.IGNORECASE):
                named.setdefault(name.lower(), set()).add("[CprtN]")
                names_section = p.string(name, "6")[:127]
                if names_section:
                    named.setdefault(names_section.lower(), set()).add("[names]")
            for prefix, kind in (("sec.", "[Sec.Name]"), ("svc.", "[Svc.key]"), ("svcenv.", "[Svcenv.settings]")):
                if name.lower().startswith(prefix):
                    named.setdefault(name.lower(), set()).add(kind)
        files = [value for listing in ("Files", "VolatileFiles") for _, value, _ in self._lines_quietly(listing)]
        files += [name for c in self.components if c.section is not None for name in self.tree.files[c.section]]
        for name in files:
            named.setdefault(name.lower(), set()).add("[file]")
        for _, value, _ in self._lines_quietly("Start Menu"):
            named.setdefault(value.lower(), set()).add("[shortcut]")
        lists = {name.lower() for name in SECTION_BYTES}
        return {s.name: named[s.name.lower()] for s in p.sections[1:] if s.name.lower() in named
                and s.name.lower().rstrip("0123456789") not in lists}

    def _lines_quietly(self, section):
        """The key=value lines of a list section, without findings (the reading made them)."""
        return [(text.partition("=")[0], text.partition("=")[2], line) for text, line in self.profile.lines(section)
                if "=" in text]

    def _check_keys(self):
        """Every key of a section the setup reads that it does not read is a
        warning (a typo passes over the value in silence), with the key it most
        likely misspells."""
        kinds = self.section_kinds()
        for section in self.profile.sections[1:]:
            if section.name not in kinds or self.profile.section(section.name) is not section:
                continue
            own = sorted(kinds[section.name])
            for entry in section.entries:
                if entry.value is None:
                    self._add("warning", f"{entry.key!r} has no '=': the setup passes over it", section.name,
                              line=entry.line)
                    continue
                if any(keys.known(kind, entry.key) for kind in own):
                    continue
                text = f"the setup reads no key {entry.key} in {' or '.join(own)} and passes over it"
                guess = keys.nearest(own, entry.key)
                elsewhere = keys.kinds_of(entry.key)
                if guess:
                    text += f": did you mean {guess}?"
                elif elsewhere:
                    text += f" ({entry.key} is a key of {' and '.join(elsewhere)})"
                self._add("warning", text, section.name, entry.key, line=entry.line)

    def _check_same_names(self):
        """A file name (letter case not counting) in two components: at one
        place one copy overwrites the other, whichever was chosen last; at two
        places the removal, which finds a name at one place ([file] Dir), leaves
        the other behind. The description is read from one of them only, which
        its own warning tells."""
        by_name = {}
        for c in self.components:
            if c.section is None:
                continue
            for name in self.tree.files[c.section]:
                if name != DESCRIPTION:
                    sub = self.profile.string(name, "ASubDir")[:TEXT_CHARS]
                    by_name.setdefault(name.lower(), []).append((c, names.join(c.sub_dir, sub, name)))
        for places in by_name.values():
            if len({c.name for c, _ in places}) < 2:
                continue
            (first, first_path), others = places[0], places[1:]
            for c, path in others:
                if names.fold(path) == names.fold(first_path):
                    text = (f"{path} is installed by both {first.name} and {c.name}: one copy overwrites the "
                            "other; keep it in one component")
                else:
                    text = (f"{path.split(chr(92))[-1]} is installed by {first.name} as {first_path} and by "
                            f"{c.name} as {path}: the removal finds a name at one place and leaves the other "
                            "behind; keep it in one component")
                self._add("error", text, "ISections", line=c.line)

    def _ascii_warning_path(self, name, what):
        if names.non_ascii(name):
            self.findings.add("warning", f"{what} is not ASCII: it installs right only on a machine whose ANSI code "
                                         "page holds its letters", path=self.tree.root)


def _read_version(text):
    """What sscanf("%u.%u") makes of a text the setup reads; None when it reads nothing."""
    import re
    match = re.match(r"[ \t]*\+?([0-9]+)\.[ \t]*\+?([0-9]+)", text)
    return (int(match.group(1)) & 0xFFFFFFFF, int(match.group(2)) & 0xFFFFFFFF) if match else None


def _utm_applies(utm, trademark):
    for token in utm.split(","):
        digits = ""
        for c in token:
            if not c.isdigit() or not c.isascii():
                break
            digits += c
        if digits and int(digits) == trademark:
            return True
    return False


def _installed_file(command):
    """The file below the installation directory that an "R" offer opens
    (the text after the R), relative; None when it opens none."""
    text = command
    if text.startswith('"'):
        close = text.find('"', 1)
        if close <= 1 or (close + 1 < len(text) and text[close + 1] not in " \t"):
            return None
        text = text[1:close]
    if not text.startswith("*1"):
        return None
    rest = text[2:]
    if "*" in rest:
        return None
    if not rest or rest.endswith("\\") or not names.stays_below(rest):
        return None
    return names.join(rest)


def _dependency_cycle(table):
    edges = {e.service.name.lower(): [d.lower() for d in e.dependencies] for e in table}
    shown = {e.service.name.lower(): e.service.name for e in table}
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in edges.get(node, []):
            if nxt not in edges:
                continue
            if state.get(nxt) == 1:
                return trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            if not state.get(nxt):
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = 2
        return None

    for node in edges:
        if not state.get(node):
            found = visit(node, [node])
            if found:
                return [shown.get(n, n) for n in found]
    return None
