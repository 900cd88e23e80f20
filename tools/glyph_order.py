#!/usr/bin/python3
"""Prints a font's glyph names in glyph-id order, one a line (fontTools; Debian's /usr/bin/python3).

  glyph_order.py FONT
"""

import sys

from fontTools.ttLib import TTFont

for name in TTFont(sys.argv[1], lazy=True).getGlyphOrder():
    print(name)
