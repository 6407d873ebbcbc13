"""The identity every setup carries, read back from the built program's
resource directory: the version resource (fixed part and string tables, in
English and Russian, from the description, hostile quotes and backslashes
included) and the application manifest (administrator rights, the supported
systems, no visual styles, no DPI awareness); for the setup that the build
makes and for those that mksetup links."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "testbench"))
from resource_ids import setup_string  # noqa: E402

MKSETUP = os.path.join(TOP, "tools", "mksetup", "mksetup.py")
BIN = os.path.join(TOP, "build", "bin")
TREE = os.path.join(TOP, "build", "sample", "tree")
RT_VERSION, RT_MANIFEST = 16, 24
# The systems Windows knows by these ids in a manifest's compatibility section.
SUPPORTED_OS = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10"}
PUBLISHER = setup_string("SETUP_REG_KEY").rsplit("\\", 1)[1]  # without a Publisher key


def resources(path):
    """{(type, name, language): bytes} of a PE file's resource directory;
    numbered types and names as ints, named ones as texts."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x10B  # PE32
    root_rva = struct.unpack_from("<I", data, optional + 96 + 2 * 8)[0]  # data directory 2: resources
    table = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i) for i in range(sections)]

    def at(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError(f"RVA {rva:#x} in no section")

    root = at(root_rva)

    def label(value):
        if not value & 0x80000000:
            return value
        where = root + (value & 0x7FFFFFFF)
        length = struct.unpack_from("<H", data, where)[0]
        return data[where + 2:where + 2 + 2 * length].decode("utf-16-le")

    def walk(offset, path):
        named, numbered = struct.unpack_from("<12xHH", data, root + offset)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, root + offset + 16 + 8 * i)
            if target & 0x80000000:
                yield from walk(target & 0x7FFFFFFF, path + (label(name),))
            else:
                rva, size = struct.unpack_from("<II", data, root + target)
                yield path + (label(name),), data[at(rva):at(rva) + size]

    return dict(walk(0, ()))


def version_node(data, offset=0):
    """(key, value, children) of one node of a VS_VERSIONINFO tree; text
    values (type 1) as texts without their NUL."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + 6
    while data[end:end + 2] != b"\0\0":
        end += 2
    key = data[offset + 6:end].decode("utf-16-le")
    value_at = (end + 2 + 3) & ~3
    value = data[value_at:value_at + value_length * (2 if kind == 1 else 1)]
    if kind == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    children, child = [], (value_at + len(value if kind != 1 else data[value_at:value_at + 2 * value_length]) + 3) & ~3
    while child < offset + length:
        node = version_node(data, child)
        children.append(node)
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, value, children


def version_info(path):
    """(fixed: file and product version as four numbers each, file OS, file type;
    {block: {key: text}}; [(language, code page)] of the translation)."""
    found = [data for (kind, name, _), data in resources(path).items() if kind == RT_VERSION and name == 1]
    assert len(found) == 1, f"{len(found)} version resources"
    key, fixed, children = version_node(found[0])
    assert key == "VS_VERSION_INFO"
    signature, _, fms, fls, pms, pls, _, _, os_, kind = struct.unpack_from("<10I", fixed)
    assert signature == 0xFEEF04BD

    def four(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    blocks, translation = {}, []
    for key, _, nodes in children:
        if key == "StringFileInfo":
            blocks = {block: {k: v for k, v, _ in strings} for block, _, strings in nodes}
        elif key == "VarFileInfo":
            value = nodes[0][1]
            translation = [struct.unpack_from("<HH", value, i) for i in range(0, len(value), 4)]
    return (four(fms, fls), four(pms, pls), os_, kind), blocks, translation


def manifest(path):
    found = [(name, data) for (kind, name, _), data in resources(path).items() if kind == RT_MANIFEST]
    assert [name for name, _ in found] == [1], found
    return ET.fromstring(found[0][1])


def expected_blocks(en, en_long, ru, ru_long, version, publisher):
    def block(name, long, described):
        return {"CompanyName": publisher, "FileDescription": described + long, "FileVersion": version,
                "ProductName": name, "ProductVersion": version}
    return {"040904E4": block(en, en_long, "Setup of "), "041904E3": block(ru, ru_long, "Программа установки: ")}


class Identity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(TOP, "build", "kit", "kit.txt")) or not os.path.isdir(TREE):
            raise unittest.SkipTest("needs the kit, the sample tree and the setups of scripts/build.sh")
        cls.dir = tempfile.mkdtemp(prefix="mksetup-identity-")
        # Hostile names: quotes (doubled and single), backslashes (one before a quote, two, one
        # before n), what a preprocessor or printf would take for their own, Cyrillic and its quotes.
        cls.hostile = {"ProductName": 'QZ "Quoted" \\Server\\"', "ProductLongName": 'Long ""name"" \\n \\\\ %s /* #x */ 2.3',
                       "ProductNameR": 'Сервер "QZ" \\ №1', "ProductLongNameR": 'Сервер «SCADA» ""QZ"" \\\\',
                       "Publisher": 'Maker "Tamrelco" \\ Ltd.'}
        tree = os.path.join(cls.dir, "tree")
        shutil.copytree(TREE, tree)
        ini = os.path.join(tree, "Main", "velmserv.ini")
        with open(ini, "rb") as f:
            lines = f.read().decode("cp1251").split("\r\n")
        names0 = lines.index("[Names0]")
        for key, value in cls.hostile.items():
            lines = [line for line in lines if not line.startswith(key + "=")]
            lines.insert(names0 + 1, f"{key}={value}")
        with open(ini, "wb") as f:
            f.write("\r\n".join(lines).encode("cp1251"))
        cls.fixture = os.path.join(cls.dir, "hostile.exe")
        r = subprocess.run([sys.executable, MKSETUP, "--quiet", "--tree", tree, "--out", cls.fixture],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_version_resource(self):
        sample = expected_blocks("QZ Server", "QZ SCADA Server 2.3", "Сервер QZ", "Сервер SCADA QZ 2.3", "2.3", PUBLISHER)
        h = self.hostile
        hostile = expected_blocks(h["ProductName"], h["ProductLongName"], h["ProductNameR"], h["ProductLongNameR"],
                                  "2.3", h["Publisher"])
        # A package taken without reading its description: the start-up names given, version 0.
        unread = expected_blocks("QZ Server", "QZ SCADA Server", "Сервер QZ", "Сервер SCADA QZ", "0.0", PUBLISHER)
        cases = [("setup.exe of the build", os.path.join(BIN, "setup.exe"), sample, (2, 3, 0, 0)),
                 ("sample-setup.exe of mksetup", os.path.join(BIN, "sample-setup.exe"), sample, (2, 3, 0, 0)),
                 ("hostile names", self.fixture, hostile, (2, 3, 0, 0)),
                 ("--package --no-check", os.path.join(BIN, "fixtures", "bad-section.exe"), unread, (0, 0, 0, 0))]
        for what, path, blocks, version in cases:
            with self.subTest(what):
                fixed, found, translation = version_info(path)
                self.assertEqual(fixed, (version, version, 0x40004, 1))  # VOS_NT_WINDOWS32, VFT_APP
                self.assertEqual(found, blocks)
                self.assertEqual(translation, [(0x409, 1252), (0x419, 1251)])

    def test_the_names_resources_keep_hostile_texts(self):
        found = resources(self.fixture)
        for name, key in (("PN00", "ProductName"), ("PLN0", "ProductLongName"), ("PNR0", "ProductNameR"),
                          ("PLNR", "ProductLongNameR")):
            self.assertEqual(found[("TM", name, 1033)], self.hostile[key].encode("cp1251") + b"\0", name)

    def test_manifest(self):
        v1, v3, compat = ("{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}",
                          "{urn:schemas-microsoft-com:compatibility.v1}")
        for path in (os.path.join(BIN, "setup.exe"), os.path.join(BIN, "sample-setup.exe"), self.fixture):
            with self.subTest(os.path.basename(path)):
                root = manifest(path)
                self.assertEqual(root.tag, v1 + "assembly")
                levels = root.findall(f"{v3}trustInfo/{v3}security/{v3}requestedPrivileges/{v3}requestedExecutionLevel")
                self.assertEqual([e.attrib for e in levels], [{"level": "requireAdministrator", "uiAccess": "false"}])
                systems = [e.get("Id") for e in root.findall(f"{compat}compatibility/{compat}application/{compat}supportedOS")]
                self.assertEqual(sorted(systems), sorted(SUPPORTED_OS))
                # No dependency (Common Controls 6 would bring visual styles), no DPI settings.
                local = {e.tag.split("}")[-1] for e in root.iter()}
                self.assertFalse(local & {"dependency", "dependentAssembly", "dpiAware", "dpiAwareness",
                                          "windowsSettings"}, local)


if __name__ == "__main__":
    unittest.main()
