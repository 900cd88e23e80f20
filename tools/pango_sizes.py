#!/usr/bin/python3
"""The reference table of the view layer's text sizes, measured with Python's Pango (Debian's
python3-gi) over the same fontconfig file (platform/uikit/fonts.conf) at 72 dpi, hinting off.

Forms, as the platform measures text (sizes in points, rounded up to whole points):
  line     one line: the layout's logical width and height
  wrap     wrapped at word (or, mode 1, character) boundaries in the given width; whole lines
           are kept while they fit the given height (at least one)
  shrink   one line in a width: the font is made 1 point smaller at a time, down to the minimum,
           until the text fits; the width is at most the given width; the size used is printed

Each output line: form|family|bold|size|width|height|mode|minimum|text|W H [actual]

  pango_sizes.py > tests/data/platform/uikit/text_sizes.txt
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
os.environ["FONTCONFIG_FILE"] = os.path.join(HERE, "..", "platform", "uikit", "fonts.conf")

import gi  # noqa: E402

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
from gi.repository import Pango, PangoCairo  # noqa: E402
import cairo  # noqa: E402

CASES = [
    ("line", "Helvetica", 0, 17, 0, 0, 0, 0, "Sign in"),
    ("line", "Arial", 0, 11, 0, 0, 0, 0, "Back"),
    ("line", "Helvetica", 1, 14, 0, 0, 0, 0, "Friends (12)"),
    ("line", "Helvetica", 0, 16, 0, 0, 0, 0, "\u00c9t\u00e9 \u00e0 M\u00fcnchen"),
    ("line", "Helvetica", 0, 16, 0, 0, 0, 0, ""),
    ("wrap", "Helvetica", 0, 16, 200, 1000, 0, 0, "The quick brown fox jumps over the lazy dog again and again"),
    ("wrap", "Helvetica", 0, 14, 120, 40, 4, 0, "Truncated after the lines that fit in forty points of height"),
    ("wrap", "Arial", 0, 12, 60, 1000, 1, 0, "Characterwrappedlongword"),
    ("wrap", "Helvetica", 1, 16, 300, 44, 0, 0, "Short"),
    ("shrink", "Helvetica", 0, 17, 100, 0, 4, 10, "A title too long for its button"),
    ("shrink", "Helvetica", 0, 17, 300, 0, 4, 10, "Fits"),
    ("shrink", "Helvetica", 1, 20, 80, 0, 4, 14, "Never small enough to fit"),
]


def context():
    font_map = PangoCairo.FontMap.new()
    font_map.set_resolution(72)
    ctx = font_map.create_context()
    options = cairo.FontOptions()
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    PangoCairo.context_set_font_options(ctx, options)
    ctx.set_round_glyph_positions(False)
    return ctx


def layout(ctx, family, bold, size, text):
    lay = Pango.Layout.new(ctx)
    desc = Pango.FontDescription()
    desc.set_family(family)
    desc.set_weight(Pango.Weight.BOLD if bold else Pango.Weight.NORMAL)
    desc.set_absolute_size(size * Pango.SCALE)
    lay.set_font_description(desc)
    lay.set_text(text, -1)
    return lay


def up(units):
    return math.ceil(units / Pango.SCALE)


def one_line(ctx, family, bold, size, text):
    lay = layout(ctx, family, bold, size, text)
    lay.set_single_paragraph_mode(True)
    _, logical = lay.get_extents()
    return up(logical.width), up(logical.height)


def wrapped(ctx, family, bold, size, width, height, mode, text):
    lay = layout(ctx, family, bold, size, text)
    lay.set_width(int(width * Pango.SCALE))
    lay.set_wrap(Pango.WrapMode.CHAR if mode == 1 else Pango.WrapMode.WORD_CHAR)
    it = lay.get_iter()
    widest, bottom, first = 0, 0, True
    while True:
        _, logical = it.get_line_extents()
        line_bottom = logical.y + logical.height
        if not first and line_bottom > height * Pango.SCALE:
            break
        widest = max(widest, logical.width)
        bottom = line_bottom
        first = False
        if not it.next_line():
            break
    return min(up(widest), int(width)), up(bottom)


def shrunk(ctx, family, bold, size, width, minimum, text):
    actual = size
    w, h = one_line(ctx, family, bold, actual, text)
    while w > width and actual > minimum:
        actual = max(minimum, actual - 1)
        w, h = one_line(ctx, family, bold, actual, text)
    return min(w, int(width)), h, actual


def main():
    ctx = context()
    for form, family, bold, size, width, height, mode, minimum, text in CASES:
        if form == "line":
            result = "%d %d" % one_line(ctx, family, bold, size, text)
        elif form == "wrap":
            result = "%d %d" % wrapped(ctx, family, bold, size, width, height, mode, text)
        else:
            result = "%d %d %g" % shrunk(ctx, family, bold, size, width, minimum, text)
        sys.stdout.write("|".join(str(v) for v in (form, family, bold, size, width, height, mode, minimum, text, result)) + "\n")


if __name__ == "__main__":
    main()
