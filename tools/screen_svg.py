#!/usr/bin/env python3
"""Draws a terminal capture as an SVG picture.

Reads what `tmux capture-pane -p -e` writes (one line per row, the colours
as SGR escape sequences, carried on from row to row) from standard input
and writes an SVG of COLUMNS x ROWS character cells to standard output,
each cell with its character and its foreground and background colour in
the 16 colours of the PC's text mode. The terminal's default colours are
the PC's: light grey on black.

    screen_svg.py [--columns 80] [--rows 25] [--title TEXT] < capture > screen.svg
"""

import argparse
import re
import sys
from xml.sax.saxutils import escape

# The 16 colours in the terminal's order (SGR 30-37, then 90-97 bright):
# black, red, green, yellow, blue, magenta, cyan, white. The PC shows the
# terminal's yellow as brown and its white as light grey.
PALETTE = [
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
]
DEFAULT_FOREGROUND = 7
DEFAULT_BACKGROUND = 0

CELL_WIDTH = 9
CELL_HEIGHT = 18
FONT_SIZE = 15
BASELINE = 14  # from the top of a cell
FONTS = "'DejaVu Sans Mono', 'Liberation Mono', Consolas, 'Courier New', monospace"


def colour(index):
    """An RGB colour for a colour number: the 16 colours, the 256-colour
    cube and grey ramp, or a tuple for a direct colour."""
    if isinstance(index, tuple):
        return "#%02x%02x%02x" % index
    if index < 16:
        return PALETTE[index]
    if index < 232:
        index -= 16
        levels = [0, 95, 135, 175, 215, 255]
        return "#%02x%02x%02x" % (levels[index // 36], levels[index // 6 % 6], levels[index % 6])
    grey = 8 + (index - 232) * 10
    return "#%02x%02x%02x" % (grey, grey, grey)


class Pen:
    def __init__(self):
        self.foreground = None  # None: the default
        self.background = None
        self.bold = False
        self.reverse = False

    def copy(self):
        pen = Pen()
        pen.__dict__.update(self.__dict__)
        return pen

    def colours(self):
        """The cell's foreground and background as drawn."""
        foreground = DEFAULT_FOREGROUND if self.foreground is None else self.foreground
        background = DEFAULT_BACKGROUND if self.background is None else self.background
        # Bold shows the bright colour on a terminal of eight colours.
        if self.bold and isinstance(foreground, int) and foreground < 8:
            foreground += 8
        if self.reverse:
            foreground, background = background, foreground
        return colour(foreground), colour(background)


def extended(codes, i):
    """A 38/48 colour from codes[i] on: the colour and the codes it used."""
    if i + 2 < len(codes) and codes[i + 1] == 5:
        return codes[i + 2], 3
    if i + 4 < len(codes) and codes[i + 1] == 2:
        return tuple(max(0, min(255, c)) for c in codes[i + 2:i + 5]), 5
    return None, len(codes) - i


def apply_sgr(pen, codes):
    if not codes:
        codes = [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        step = 1
        if code == 0:
            pen.__init__()
        elif code == 1:
            pen.bold = True
        elif code == 7:
            pen.reverse = True
        elif code == 22:
            pen.bold = False
        elif code == 27:
            pen.reverse = False
        elif 30 <= code <= 37:
            pen.foreground = code - 30
        elif code == 38:
            pen.foreground, step = extended(codes, i)
        elif code == 39:
            pen.foreground = None
        elif 40 <= code <= 47:
            pen.background = code - 40
        elif code == 48:
            pen.background, step = extended(codes, i)
        elif code == 49:
            pen.background = None
        elif 90 <= code <= 97:
            pen.foreground = code - 90 + 8
        elif 100 <= code <= 107:
            pen.background = code - 100 + 8
        i += step


CSI = re.compile(r"\x1b\[([0-9;:]*)([\x40-\x7e])")


def parse(captured, columns, rows):
    """The screen: rows of (character, foreground, background) cells."""
    screen = []
    pen = Pen()
    for line in captured.split("\n")[:rows]:
        row = []
        i = 0
        while i < len(line):
            match = CSI.match(line, i)
            if match:
                if match.group(2) == "m":
                    fields = re.split("[;:]", match.group(1)) if match.group(1) else []
                    apply_sgr(pen, [int(f) if f else 0 for f in fields])
                i = match.end()
            elif line[i] == "\x1b":
                i += 2  # another escape: not a cell
            else:
                row.append((line[i],) + pen.colours())
                i += 1
        blank = (" ",) + Pen().colours()
        screen.append((row + [blank] * columns)[:columns])
    while len(screen) < rows:
        screen.append([(" ",) + Pen().colours()] * columns)
    return screen


def runs(cells, key):
    """Runs of consecutive cells with the same key: (start, length, key)."""
    start = 0
    for i in range(1, len(cells) + 1):
        if i == len(cells) or key(cells[i]) != key(cells[start]):
            yield start, i - start, key(cells[start])
            start = i


def svg(screen, columns, rows, title):
    width, height = columns * CELL_WIDTH, rows * CELL_HEIGHT
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
        'font-family="%s" font-size="%d">' % (width, height, width, height, FONTS, FONT_SIZE),
        "<title>%s</title>" % escape(title),
        '<rect width="%d" height="%d" fill="%s"/>' % (width, height, colour(DEFAULT_BACKGROUND)),
    ]
    for y, row in enumerate(screen):
        for start, length, background in runs(row, lambda cell: cell[2]):
            if background != colour(DEFAULT_BACKGROUND):
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (
                    start * CELL_WIDTH, y * CELL_HEIGHT, length * CELL_WIDTH, CELL_HEIGHT, background))
    for y, row in enumerate(screen):
        for start, length, foreground in runs(row, lambda cell: cell[1]):
            text = "".join(cell[0] for cell in row[start:start + length])
            stripped = text.rstrip(" ")
            if not stripped.strip(" "):
                continue
            # Every character at its own cell, whatever the font's widths.
            skip = len(stripped) - len(stripped.lstrip(" "))
            xs = " ".join(str((start + skip + k) * CELL_WIDTH) for k in range(len(stripped) - skip))
            out.append('<text x="%s" y="%d" fill="%s" xml:space="preserve">%s</text>' % (
                xs, y * CELL_HEIGHT + BASELINE, foreground, escape(stripped[skip:])))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--columns", type=int, default=80)
    parser.add_argument("--rows", type=int, default=25)
    parser.add_argument("--title", default="terminal screen")
    options = parser.parse_args()
    captured = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    screen = parse(captured, options.columns, options.rows)
    sys.stdout.write(svg(screen, options.columns, options.rows, options.title))


if __name__ == "__main__":
    main()
