#!/usr/bin/env python3
"""Draws the program's two icons as 16-colour palette PNGs (standard library only).

Icon_1.png    32x32  the window icon: a terminal screen showing the character for "middle"
AboutIcon.png 32x16  the About box picture: a modem with its handset and status lights

and, for the desktop's icon theme (hicolor), the window icon as
qilfen-16.png               drawn again at 16x16 (halving the 32x32 one loses its lines)
qilfen-64/128/256.png       the 32x32 pixels enlarged 2, 4 and 8 times
qilfen.svg                  the 32x32 pixels as squares, for every other size

Run from anywhere; the PNGs are written next to this script. The output is deterministic,
so re-running it on an unchanged script leaves the committed files as they are.
"""
import os
import struct
import zlib

# The 16 colours of a classic VGA palette, plus one transparent entry (index 16).
PALETTE = {
    "k": (0, 0, 0), "r": (128, 0, 0), "g": (0, 128, 0), "y": (128, 128, 0),
    "b": (0, 0, 128), "m": (128, 0, 128), "c": (0, 128, 128), "s": (192, 192, 192),
    "d": (128, 128, 128), "R": (255, 0, 0), "G": (0, 255, 0), "Y": (255, 255, 0),
    "B": (0, 0, 255), "M": (255, 0, 255), "C": (0, 255, 255), "w": (255, 255, 255),
    ".": (0, 0, 0),
}
ORDER = "krgybmcsdRGYBMCw."
TRANSPARENT = ORDER.index(".")


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [["."] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.px[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)

    def stamp(self, x0, y0, rows):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != " ":
                    self.px[y0 + dy][x0 + dx] = ch

    def scaled(self, factor):
        big = Canvas(self.width * factor, self.height * factor)
        big.px = [[c for c in row for _ in range(factor)] for row in self.px for _ in range(factor)]
        return big

    def svg(self):
        # One rectangle per run of a colour along a row; crispEdges keeps the pixels square.
        rects = []
        for y, row in enumerate(self.px):
            x = 0
            while x < self.width:
                end = x
                while end < self.width and row[end] == row[x]:
                    end += 1
                if row[x] != ".":
                    rects.append('<rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>'
                                 % ((x, y, end - x) + PALETTE[row[x]]))
                x = end
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d"'
                ' shape-rendering="crispEdges">\n%s\n</svg>\n'
                % (self.width, self.height, self.width, self.height, "\n".join(rects)))

    def png(self):
        raw = b"".join(b"\0" + bytes(ORDER.index(c) for c in row) for row in self.px)
        plte = b"".join(bytes(PALETTE[c]) for c in ORDER)
        trns = bytes(255 if i != TRANSPARENT else 0 for i in range(len(ORDER)))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 3, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte)
                + chunk(b"tRNS", trns) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def window_icon():
    c = Canvas(32, 32)
    # Monitor case with a bevel, dark screen inside.
    c.rect(1, 1, 30, 23, "s")
    c.rect(1, 1, 30, 1, "w")
    c.rect(1, 1, 1, 23, "w")
    c.rect(1, 23, 30, 23, "d")
    c.rect(30, 1, 30, 23, "d")
    c.frame(0, 0, 31, 24, "k")
    c.rect(5, 5, 26, 19, "b")
    c.frame(4, 4, 27, 20, "d")
    # The character for "middle" in yellow, and a green cursor.
    c.stamp(10, 7, [
        "     YY     ",
        "     YY     ",
        "YYYYYYYYYYYY",
        "Y    YY    Y",
        "Y    YY    Y",
        "Y    YY    Y",
        "YYYYYYYYYYYY",
        "     YY     ",
        "     YY     ",
        "     YY     ",
        "     YY     ",
    ])
    c.rect(23, 17, 25, 18, "G")
    # Power light on the case.
    c.rect(26, 21, 27, 22, "G")
    # Neck and foot.
    c.rect(12, 25, 19, 26, "d")
    c.rect(6, 27, 25, 29, "s")
    c.rect(6, 27, 25, 27, "w")
    c.frame(5, 26, 26, 30, "k")
    c.rect(12, 25, 12, 25, "k")
    c.rect(19, 25, 19, 25, "k")
    return c


def small_window_icon():
    c = Canvas(16, 16)
    c.rect(0, 0, 15, 11, "s")
    c.frame(0, 0, 15, 12, "k")
    c.rect(2, 2, 13, 9, "b")
    c.stamp(5, 3, [
        "  Y  ",
        "YYYYY",
        "Y Y Y",
        "YYYYY",
        "  Y  ",
        "  Y  ",
    ])
    c.rect(11, 8, 12, 8, "G")
    c.rect(6, 13, 9, 13, "d")
    c.rect(3, 14, 12, 15, "s")
    c.frame(3, 14, 12, 15, "k")
    return c


def about_icon():
    c = Canvas(32, 16)
    # Handset lying on the modem.
    c.rect(8, 1, 23, 2, "k")
    c.rect(4, 2, 9, 4, "k")
    c.rect(22, 2, 27, 4, "k")
    c.rect(5, 3, 8, 3, "d")
    c.rect(23, 3, 26, 3, "d")
    # Modem body with a bevel.
    c.rect(1, 6, 30, 14, "s")
    c.rect(1, 6, 30, 6, "w")
    c.rect(1, 14, 30, 14, "d")
    c.frame(0, 5, 31, 15, "k")
    # Status lights and the speaker grille.
    for x, colour in ((4, "R"), (8, "G"), (12, "G"), (16, "Y")):
        c.rect(x, 10, x + 1, 11, colour)
    for x in range(21, 29, 2):
        c.rect(x, 8, x, 12, "d")
    return c


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    icon = window_icon()
    files = {"Icon_1.png": icon.png(), "AboutIcon.png": about_icon().png(),
             "qilfen-16.png": small_window_icon().png(), "qilfen.svg": icon.svg().encode()}
    for factor in (2, 4, 8):
        files["qilfen-%d.png" % (32 * factor)] = icon.scaled(factor).png()
    for name, data in files.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
