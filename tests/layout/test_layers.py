"""The setup's folders are layers: a folder includes only folders on a lower
floor. The floors are the README's Layout table, so the table and the code
cannot drift apart."""
import os
import re
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SETUP = os.path.join(TOP, "setup")
ROW = re.compile(r"^\| (\d+) \| `setup/(\w+)` \|")
INCLUDE = re.compile(r'^\s*#\s*include\s+"(\w+)/[^"]+"', re.M)
INTERNAL = re.compile(r'^\s*#\s*include\s+"(\w+)/internal\.h"', re.M)
SOURCES = (".cpp", ".h", ".c", ".rc")


def floors(readme_text):
    """{folder: floor} from the rows of the Layout table."""
    layout = readme_text.split("## Layout", 1)[1].split("\n## ", 1)[0]
    return {m.group(2): int(m.group(1)) for m in map(ROW.match, layout.splitlines()) if m}


def includes(root):
    """(file, including folder, included folder) for every include of another folder."""
    for folder in sorted(os.listdir(root)):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for directory, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for target in INCLUDE.findall(f.read()):
                        if target != folder:
                            yield os.path.relpath(path, TOP), folder, target


def upward(floor_of, edges):
    """The includes that reach a folder on the same or a higher floor, or an unknown one."""
    return [(f, a, b) for f, a, b in edges
            if a not in floor_of or b not in floor_of or floor_of[b] >= floor_of[a]]


def internal_includes(tops):
    """(file, folder) for every include of a folder's internal.h in the trees tops."""
    for top in tops:
        for directory, _, names in os.walk(os.path.join(TOP, top)):
            for name in sorted(names):
                if name.endswith(SOURCES):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        for folder in INTERNAL.findall(f.read()):
                            yield os.path.relpath(path, TOP).replace(os.sep, "/"), folder


def outsiders(edges):
    """The includes of a folder's internal header from a file outside that folder."""
    return [(f, folder) for f, folder in edges if not f.startswith("setup/%s/" % folder)]


class Layers(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            self.floor_of = floors(f.read())

    def test_every_folder_of_the_setup_has_its_floor(self):
        folders = {d for d in os.listdir(SETUP) if os.path.isdir(os.path.join(SETUP, d))}
        self.assertEqual(folders, set(self.floor_of))

    def test_includes_run_only_downwards(self):
        self.assertEqual(upward(self.floor_of, list(includes(SETUP))), [])

    def test_an_upward_or_sideways_include_is_caught(self):
        floor_of = {"base": 2, "engine": 6, "wizard": 8, "security": 3, "network": 3}
        edges = [("a.cpp", "engine", "base"), ("b.cpp", "engine", "wizard"),
                 ("c.cpp", "security", "network"), ("d.cpp", "engine", "elsewhere")]
        self.assertEqual([e[0] for e in upward(floor_of, edges)], ["b.cpp", "c.cpp", "d.cpp"])


    # A downward include of another folder's internal header passes the
    # floors, so the folder's own files are the only ones allowed it.
    def test_internal_headers_are_included_only_inside_their_folder(self):
        self.assertEqual(outsiders(list(internal_includes(["setup", "tests", "tools"]))), [])

    def test_an_internal_header_included_from_outside_is_caught(self):
        edges = [("setup/engine/copy.cpp", "engine"), ("setup/wizard/choices.cpp", "engine"),
                 ("tests/unit/test_copy.cpp", "engine"), ("setup/engineering/a.cpp", "engine")]
        self.assertEqual([e[0] for e in outsiders(edges)],
                         ["setup/wizard/choices.cpp", "tests/unit/test_copy.cpp", "setup/engineering/a.cpp"])


if __name__ == "__main__":
    unittest.main()
