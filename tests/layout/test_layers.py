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
                if not name.endswith((".cpp", ".h", ".c", ".rc")):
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


if __name__ == "__main__":
    unittest.main()
