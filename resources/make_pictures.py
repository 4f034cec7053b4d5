#!/usr/bin/env python3
"""Writes the program icon and the 13 small pictures as XPM files into resources/pictures/.

Each small picture is drawn here as a grid of palette letters; the program icon is drawn with a
few shapes. The light grey 192,192,192 is the mask colour: it is the background of every picture
and is never used for anything that must stay visible. Run it again after changing a drawing and
commit its output.
"""

import math
import os

MASK = "#C0C0C0"

# The 16 colours of the standard VGA palette; the 16-colour pictures use only these.
VGA16 = {
    ".": MASK,
    "k": "#000000",
    "M": "#800000",
    "D": "#008000",
    "O": "#808000",
    "n": "#000080",
    "P": "#800080",
    "t": "#008080",
    "g": "#808080",
    "r": "#FF0000",
    "G": "#00FF00",
    "y": "#FFFF00",
    "b": "#0000FF",
    "p": "#FF00FF",
    "c": "#00FFFF",
    "w": "#FFFFFF",
}

# Further colours for the 256-colour pictures.
EXTRA = {
    "L": "#E4E4E4",  # light body grey (kept apart from the mask grey)
    "m": "#A8A8A8",  # mid grey
    "d": "#505050",  # dark grey
    "e": "#00C000",  # drive light
    "s": "#D8E8F8",  # pale blue
    "B": "#3070D0",  # mid blue
    "o": "#FF9000",  # orange
    "u": "#F0F0F0",  # near white
    "v": "#7850C8",  # violet
    "z": "#303030",  # near black
    "h": "#B0C4DE",  # disc sheen
    "i": "#F0D090",  # disc warm sheen
    "j": "#A0E0C0",  # disc cool sheen
    "R": "#C00000",  # dark red
}

PAL256 = {**VGA16, **EXTRA}

# A drive seen from a little above: a top face, the front with its slot and light, the side.
DRIVE = [
    "...kkkkkkkkkkkk.",
    "..kwwwwwwwwwwwkk",
    ".kkkkkkkkkkkkkmk",
    ".kLLLLLLLLLLLkmk",
    ".kLddddddLLLekmk",
    ".kmmmmmmmmmmmkk.",
    ".kkkkkkkkkkkkk..",
]

# The same with a wide media slot across its front.
DRIVE_SLOT = [
    "...kkkkkkkkkkkk.",
    "..kwwwwwwwwwwwkk",
    ".kkkkkkkkkkkkkmk",
    ".kLkkkkkkkkkLLkk",
    ".kLmmmmmmmmmLekk",
    ".kmmmmmmmmmmmkk.",
    ".kkkkkkkkkkkkk..",
]

EMPTY = "." * 16


PICTURES = {}

# A connected network drive: the drive above a network connector.
PICTURES["dirvenet"] = (
    256,
    [EMPTY, EMPTY]
    + DRIVE
    + [
        "......kgk.......",
        "......kgk.......",
        "......kgk.......",
        ".kkkkkkgkkkkkkk.",
        ".knnnnnnnnnnnnk.",
        ".kkkkkkkkkkkkkk.",
        EMPTY,
    ],
)

# A 5 1/4-inch floppy above a drive, 16 x 15.
PICTURES["525floppy"] = (
    256,
    [
        "..kkkkkkkkkkkk..",
        "..kzwwwwwwwwzk..",
        "..kzzzzzzzzzz...",
        "..kzzzzwwzzzzk..",
        "..kzzzwkkwzzzk..",
        "..kzzzzwwzzzzk..",
        "..kzzzzzzzzzzk..",
        "..kzzzzzmmzzzk..",
    ]
    + DRIVE,
)

# A compact disc above a drive, a little flattened as seen from above, with a rainbow sheen.
PICTURES["cddrive"] = (
    256,
    [
        ".....kkkkkk.....",
        "...kkhhiijjkk...",
        "..khhuuwwiijjk..",
        "..khuuwkkwijjk..",
        "..ksuuwkkwiijk..",
        "..kssuuwwiihhk..",
        "...kksuuiihkk...",
        ".....kkkkkk.....",
        EMPTY,
    ]
    + DRIVE,
)

# A hard disk drive.
PICTURES["drive1"] = (
    256,
    [EMPTY, EMPTY, EMPTY, EMPTY, EMPTY]
    + [
        "...kkkkkkkkkkkk.",
        "..kwwwwwwwwwwwkk",
        ".kkkkkkkkkkkkkmk",
        ".kLLLLLLLLLLLkmk",
        ".kLLLLLLLLLLLkmk",
        ".kLddddddLLLekmk",
        ".kmmmmmmmmmmmkk.",
        ".kkkkkkkkkkkkk..",
    ]
    + [EMPTY, EMPTY, EMPTY],
)

# A removable drive: a drive with a media slot.
PICTURES["dirve2"] = (
    256,
    [EMPTY, EMPTY, EMPTY, EMPTY, EMPTY]
    + [
        "...kkkkkkkkkkkk.",
        "..kwwwwwwwwwwwkk",
        ".kkkkkkkkkkkkkmk",
        ".kLLLLLLLLLLLkmk",
        ".kLkkkkkkkkkLkmk",
        ".kLmmmmmmmmmLkmk",
        ".kLLLLLLLLLLekk.",
        ".kmmmmmmmmmmmk..",
        ".kkkkkkkkkkkkk..",
    ]
    + [EMPTY, EMPTY],
)

# A disconnected network drive: the drive with a red cross below it.
PICTURES["drivedsc"] = (
    256,
    [EMPTY]
    + DRIVE
    + [
        "......kgk.......",
        "....rr...rr.....",
        ".....rr.rr......",
        "......rrr.......",
        ".....rr.rr......",
        "....rr...rr.....",
        EMPTY,
        EMPTY,
    ],
)

# A 3 1/2-inch floppy above a drive.
PICTURES["35floppy"] = (
    256,
    [
        "...kkkkkkkkkk...",
        "...knmmmmmmnk...",
        "...knmmkmmmnk...",
        "...knmmmmmmnk...",
        "...knnnnnnnnk...",
        "...knwwwwwwnk...",
        "...knwwwwwwnk...",
        "...kkkkkkkkkk...",
        EMPTY,
    ]
    + DRIVE,
)

# The generic document: a page with a folded corner.
PICTURES["default"] = (
    256,
    [
        "..kkkkkkkkk.....",
        "..kwwwwwwwkk....",
        "..kwwwwwwwkwk...",
        "..kwwwwwwwkwwk..",
        "..kwwwwwwwkkkkk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kwwwwwwwwwwmk.",
        "..kmmmmmmmmmmmk.",
        "..kkkkkkkkkkkkk.",
    ],
)

# An icon file: a page showing a grid of coloured squares (16 colours).
PICTURES["ico"] = (
    16,
    [
        "..kkkkkkkkk.....",
        "..kwwwwwwwkk....",
        "..kwwwwwwwkwk...",
        "..kwwwwwwwkkkk..",
        "..kwrrwGGwbbwk..",
        "..kwrrwGGwbbwk..",
        "..kwwwwwwwwwwk..",
        "..kwyywppwccwk..",
        "..kwyywppwccwk..",
        "..kwwwwwwwwwwk..",
        "..kwbbwrrwGGwk..",
        "..kwbbwrrwGGwk..",
        "..kwwwwwwwwwwk..",
        "..kwwwwwwwwwwk..",
        "..kwwwwwwwwwwk..",
        "..kkkkkkkkkkkk..",
    ],
)

# A program file: an empty application window.
PICTURES["exe"] = (
    256,
    [
        EMPTY,
        EMPTY,
        "kkkkkkkkkkkkkkkk",
        "knBBBBBBBBBwkwkk",
        "knBBBBBBBBBkkkkk",
        "kkkkkkkkkkkkkkkk",
        "kwwwwwwwwwwwwwmk",
        "kwwwwwwwwwwwwwmk",
        "kwwwwwwwwwwwwwmk",
        "kwwwwwwwwwwwwwmk",
        "kwwwwwwwwwwwwwmk",
        "kwwwwwwwwwwwwwmk",
        "kwwwwwwwwwwwwwmk",
        "kmmmmmmmmmmmmmmk",
        "kkkkkkkkkkkkkkkk",
        EMPTY,
    ],
)

# A cursor file: an hourglass beside an arrow pointer (16 colours).
PICTURES["cur"] = (
    16,
    [
        "k...............",
        "kk.......kkkkkkk",
        "kwk......kwwwwwk",
        "kwwk......kyyyk.",
        "kwwwk.....kyyyk.",
        "kwwwwk.....kyk..",
        "kwwwwwk.....k...",
        "kwwwwwwk...kwk..",
        "kwwwwwwwk.kwwwk.",
        "kwwwwwkkkkkwywk.",
        "kwwkwwk...kyyyk.",
        "kwk.kwwk.kwwwwwk",
        "kk..kwwk.kkkkkkk",
        "k....kwwk.......",
        ".....kwwk.......",
        "......kk........",
    ],
)

# An animated cursor file: a strip of film with coloured frames.
PICTURES["ani"] = (
    256,
    [
        EMPTY,
        EMPTY,
        EMPTY,
        "kkkkkkkkkkkkkkkk",
        "kwkkwkkwkkwkkwkk",
        "kkkkkkkkkkkkkkkk",
        "kBBBkkoooktGGkvk",
        "kBBBkkoooktGGkvk",
        "kBBBkkoooktGGkvk",
        "kBBBkkoooktGGkvk",
        "kkkkkkkkkkkkkkkk",
        "kwkkwkkwkkwkkwkk",
        "kkkkkkkkkkkkkkkk",
        EMPTY,
        EMPTY,
        EMPTY,
    ],
)

# A shortcut: a black arrow in a white square (16 colours).
PICTURES["lnk"] = (
    16,
    [
        EMPTY,
        EMPTY,
        EMPTY,
        EMPTY,
        EMPTY,
        EMPTY,
        "kkkkkkkkk.......",
        "kwwwwwwwk.......",
        "kwwkkkkwk.......",
        "kwwwkkkwk.......",
        "kwwkkkkwk.......",
        "kwkkkwkwk.......",
        "kwkkwwwwk.......",
        "kwwwwwwwk.......",
        "kkkkkkkkk.......",
        EMPTY,
    ],
)

# The keys in the order of the window's image list.
ORDER = [
    "dirvenet",
    "525floppy",
    "cddrive",
    "drive1",
    "dirve2",
    "drivedsc",
    "35floppy",
    "default",
    "ico",
    "exe",
    "cur",
    "ani",
    "lnk",
]


def xpm(name, rows, palette):
    height = len(rows)
    width = len(rows[0])
    for r in rows:
        assert len(r) == width, (name, r)
    used = sorted({ch for r in rows for ch in r})
    for ch in used:
        assert ch in palette, (name, ch)
    ident = "vespra_" + name.replace("-", "_")
    lines = ["/* XPM */", f"static const char* const {ident}[] = {{"]
    lines.append(f'"{width} {height} {len(used)} 1",')
    for ch in used:
        lines.append(f'"{ch} c {palette[ch]}",')
    for i, r in enumerate(rows):
        lines.append(f'"{r}"' + ("," if i + 1 < height else ""))
    lines.append("};")
    return "\n".join(lines) + "\n"


def program_icon():
    """A page of text lines under a magnifying glass, 32 x 32."""
    size = 32
    px = [["." for _ in range(size)] for _ in range(size)]

    def put(x, y, ch):
        if 0 <= x < size and 0 <= y < size:
            px[y][x] = ch

    # The page, with a folded corner at the top right.
    left, top, right, bottom, fold = 3, 1, 23, 30, 6
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x > right - fold + (y - top):
                continue
            edge = x in (left, right) or y in (top, bottom) or x == right - fold + (y - top)
            put(x, y, "k" if edge else "w")
    for i in range(fold + 1):
        put(right - fold + i, top + fold, "k")
        put(right - fold, top + i, "k")
    for y in range(top + 1, top + fold):
        for x in range(right - fold + 1, right - fold + (y - top)):
            put(x, y, "L")
    # A shadow along the page's right and bottom edges.
    for y in range(top + fold + 1, bottom + 1):
        put(right + 1, y, "g")
    for x in range(left + 1, right + 2):
        put(x, bottom + 1, "g")
    # Text lines of varying length.
    lengths = [12, 9, 15, 13, 16, 11, 14, 8, 15, 12]
    for i, n in enumerate(lengths):
        y = top + 4 + i * 2 + (1 if i > 1 else 0)
        start = left + 3
        width = min(n, (right - 2) - start)
        if y < top + fold + 1:
            width = min(width, right - fold - 2 - start)
        for x in range(start, start + width):
            put(x, y, "n" if i == 0 else "d")
    # The magnifying glass: a lens with a rim, a glint and a handle to the bottom right.
    cx, cy, r_in, r_out = 17.5, 15.5, 6.2, 8.0
    for y in range(size):
        for x in range(size):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= r_in:
                ch = px[y][x]
                # Seen through the glass: the page tinted blue, the lines darker.
                px[y][x] = "n" if ch in "nd" else "s"
            elif d <= r_out:
                px[y][x] = "k" if d > r_out - 0.9 or d < r_in + 0.9 else "m"
    for x, y in [(14, 11), (13, 12), (13, 13), (15, 11)]:
        put(x, y, "w")
    for i in range(8):
        x = 23 + i
        y = 21 + i
        for dx, dy, ch in [(0, 0, "o"), (1, 0, "o"), (0, 1, "o"), (1, 1, "M"), (-1, 0, "k"),
                           (0, -1, "k"), (2, 1, "k"), (1, 2, "k"), (2, 0, "k"), (0, 2, "k")]:
            if px[min(y + dy, 31)][min(x + dx, 31)] not in "o":
                put(x + dx, y + dy, ch)
    for x, y in [(30, 30), (31, 31), (31, 30), (30, 31)]:
        put(x, y, "k")
    put(31, 31, ".")
    return ["".join(r) for r in px]


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
    os.makedirs(out, exist_ok=True)
    for key in ORDER:
        depth, rows = PICTURES[key]
        palette = VGA16 if depth == 16 else PAL256
        expected_height = 15 if key == "525floppy" else 16
        assert len(rows) == expected_height, (key, len(rows))
        with open(os.path.join(out, key + ".xpm"), "w") as f:
            f.write(xpm(key, rows, palette))
    with open(os.path.join(out, "vespra.xpm"), "w") as f:
        f.write(xpm("icon", program_icon(), PAL256))


if __name__ == "__main__":
    main()
