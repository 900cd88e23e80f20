#!/usr/bin/python3
"""Builds the layouter's test font with fontTools' FontBuilder (run with Debian's /usr/bin/python3).

  layout_font.py OUT [--ascent N] [--descent N] [--extra HEX]

1000 units to the em, so at 10 pixels a unit is 0.01 pixel. One box glyph per character, a rectangle
from x 0 to its advance minus 50, from y 0 to 500. Advances: space 500, hyphen 500, A-Z and a-z 1000,
digits 800, Hebrew letters U+05D0-U+05EA 900, the Hangul jamo U+1100, U+1161, U+11A8 700, U+FFFD
1000, U+25CC 600. A legacy 'kern' pair moves V after A by -200 units. --extra adds one more
character (advance 1000); --no-latin leaves out A-Z and a-z (for a second face of the font list);
--features FILE compiles OpenType features (feature-file syntax, glyphs named uniXXXX) into the font.
"""

import argparse

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0


def box(width):
    pen = TTGlyphPen(None)
    if width > 0:
        pen.moveTo((0, 0))
        pen.lineTo((0, 500))
        pen.lineTo((width, 500))
        pen.lineTo((width, 0))
        pen.closePath()
    return pen.glyph()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--ascent", type=int, default=800)
    parser.add_argument("--descent", type=int, default=200)
    parser.add_argument("--extra", action="append", default=[])
    parser.add_argument("--no-latin", action="store_true")
    parser.add_argument("--features")
    args = parser.parse_args()

    chars = [(0x20, 500), (0x2D, 500), (0xFFFD, 1000), (0x25CC, 600)]
    if not args.no_latin:
        chars += [(c, 1000) for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B))]
    chars += [(c, 800) for c in range(0x30, 0x3A)]
    chars += [(c, 900) for c in range(0x05D0, 0x05EB)]
    chars += [(c, 700) for c in (0x1100, 0x1161, 0x11A8)]
    chars += [(int(h, 16), 1000) for h in args.extra]
    names = [".notdef"] + ["uni%04X" % c for c, _ in chars]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({c: "uni%04X" % c for c, _ in chars})
    glyphs = {".notdef": box(450)}
    metrics = {".notdef": (500, 0)}
    for c, advance in chars:
        glyphs["uni%04X" % c] = box(0 if c == 0x20 else advance - 50)
        metrics["uni%04X" % c] = (advance, 0)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=args.ascent, descent=-args.descent, lineGap=0)
    fb.setupNameTable({"familyName": "Layout", "styleName": "Regular", "fullName": "Layout Regular",
                       "psName": "Layout-Regular"})
    fb.setupOS2(sTypoAscender=args.ascent, sTypoDescender=-args.descent, sTypoLineGap=0, usWinAscent=args.ascent,
                usWinDescent=args.descent)
    fb.setupPost()
    if not args.no_latin:
        table = KernTable_format_0()
        table.version = 0
        table.coverage = 1
        table.format = 0
        table.kernTable = {("uni0041", "uni0056"): -200}
        kern = newTable("kern")
        kern.version = 0
        kern.kernTables = [table]
        fb.font["kern"] = kern
    if args.features:
        from fontTools.feaLib.builder import addOpenTypeFeatures
        addOpenTypeFeatures(fb.font, args.features)
    fb.save(args.out)


if __name__ == "__main__":
    main()
