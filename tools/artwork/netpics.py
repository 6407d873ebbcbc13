#!/usr/bin/env python3
"""Draws the node pictures of the machine selection dialog into the folder
given: 16 x 16 pixels, 4 bits per pixel, the 16 colours of the standard
Windows palette. Entry 10 of the colour table is the background, which the
dialog replaces by the window or highlight colour when it loads a picture.

usage: netpics.py OUTPUT_DIR
"""
import os
import struct
import sys

# The standard 16-colour palette (red, green, blue) and the letter that
# stands for each entry in the drawings below; "." is the background.
PALETTE = [
    ("k", (0x00, 0x00, 0x00)), ("r", (0x80, 0x00, 0x00)), ("g", (0x00, 0x80, 0x00)), ("y", (0x80, 0x80, 0x00)),
    ("n", (0x00, 0x00, 0x80)), ("p", (0x80, 0x00, 0x80)), ("t", (0x00, 0x80, 0x80)), ("s", (0xC0, 0xC0, 0xC0)),
    ("d", (0x80, 0x80, 0x80)), ("R", (0xFF, 0x00, 0x00)), (".", (0x00, 0xFF, 0x00)), ("Y", (0xFF, 0xFF, 0x00)),
    ("b", (0x00, 0x00, 0xFF)), ("m", (0xFF, 0x00, 0xFF)), ("c", (0x00, 0xFF, 0xFF)), ("w", (0xFF, 0xFF, 0xFF)),
]
INDEX = {letter: i for i, (letter, _) in enumerate(PALETTE)}
assert INDEX["."] == 10

# A computer: the one picture without a sign.
SERVER = """
................
..kkkkkkkkkkkk..
..kssssssssssk..
..ksnnnnnnnnsk..
..ksnbbbbbbnsk..
..ksnbccbbbnsk..
..ksnbbbbbbnsk..
..ksnnnnnnnnsk..
..kssssssssssk..
..kkkkkkkkkkkk..
.......kk.......
.....kkkkkk.....
...kssssssssk...
...ksdddddgsk...
...kkkkkkkkkk...
................
"""

# The containers: their picture in the upper right, the plus or minus sign
# in the lower left box (rows 9 to 15, columns 0 to 6).
DOMAIN = """
.......kkkkkkk..
.......kbbbbbk..
.......kbccbbk..
.......kkkkkkk..
...kkkkkkk.kk...
...kbbbbbkkkkk..
...kbccbbksssk..
...kkkkkkkkkkk..
......kk........
.........kkkkkk.
.........ksssdk.
.........kkkkkk.
................
................
................
................
"""
NETWORK = """
................
..........kkkk..
..........kcck..
..........kkkk..
............k...
...kkkk.....k...
...kcck.....k...
...kkkk.....k...
.....k......k...
.....kkkkkkkkkkk
.....k......k...
.........kkkkk..
.........kYYYk..
.........kkkkk..
................
................
"""
TREE = """
.......kkkkk....
.......kgggk....
.......kkkkk....
.........k......
.....kkkkkkkkk..
.....k.......k..
....kkk.....kkk.
....kgk.....kgk.
....kkk.....kkk.
.............k..
.............k..
............kkk.
............kgk.
............kkk.
................
................
"""
OTHER = """
........bbbbb...
.......bb...bb..
.......bb...bb..
............bb..
...........bb...
..........bb....
.........bb.....
.........bb.....
................
.........bb.....
.........bb.....
................
................
................
................
................
"""
SIGN_BOX = ["kkkkkkk", "kwwwwwk", "kwwkwwk", "kwkkkwk", "kwwkwwk", "kwwwwwk", "kkkkkkk"]


def rows(drawing):
    lines = [line for line in drawing.strip("\n").split("\n")]
    assert len(lines) == 16 and all(len(line) == 16 for line in lines), drawing
    return [list(line) for line in lines]


def with_sign(drawing, plus):
    pixels = rows(drawing)
    for y, line in enumerate(SIGN_BOX):
        if not plus and y in (2, 4):
            line = "kwwwwwk"
        pixels[9 + y][0:7] = list(line)
    return pixels


def write_bmp(path, pixels):
    """A bottom-up BMP with 4 bits per pixel and the 16-entry colour table."""
    row_bytes = 8  # 16 pixels of 4 bits, already a multiple of 4
    bits = b""
    for line in reversed(pixels):
        indexes = [INDEX[c] for c in line]
        bits += bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, 16, 2))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for _, (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 4, 0, row_bytes * 16, 2835, 2835, 16, 0)
    offset = 14 + len(header) + len(table)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(file_header + header + table + bits)


# One file per node state, in the order of the states (resources 500 to 508).
PICTURES = [
    ("net_server", rows(SERVER)),
    ("net_domain", with_sign(DOMAIN, True)), ("net_domain_open", with_sign(DOMAIN, False)),
    ("net_network", with_sign(NETWORK, True)), ("net_network_open", with_sign(NETWORK, False)),
    ("net_tree", with_sign(TREE, True)), ("net_tree_open", with_sign(TREE, False)),
    ("net_other", with_sign(OTHER, True)), ("net_other_open", with_sign(OTHER, False)),
]

if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, pixels in PICTURES:
        write_bmp(os.path.join(out, name + ".bmp"), pixels)
