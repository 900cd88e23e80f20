#!/usr/bin/python3
"""Builds small TrueType test fonts with fontTools' FontBuilder (run with Debian's /usr/bin/python3).

  testfont_builder.py boxes OUT [options]       a font of box glyphs with chosen metrics
  testfont_builder.py collection OUT A B ...    a collection of the given fonts

Box glyphs: .notdef, space (no outline), A, V, B, underscore, and U+0627 ARABIC LETTER ALEF. Each
glyph with an outline is a rectangle from x 0 to its advance minus 64 units, from y 0 to the ascent.
Advances (units): space 512, A 1024, V 1280, B 768, underscore 640, alef 256.

Options of "boxes":
  --family NAME --style NAME    names 1 and 2 (full name 4 is "FAMILY STYLE")
  --ja-family NAME              also a Japanese (language 0x411) family name
  --upem N --ascent N --descent N --line-gap N   head and hhea values (descent as stored, any sign)
  --underline-position N --underline-thickness N --fixed-pitch   post values
  --mac-style N                 head macStyle bits
  --kern FIRST SECOND VALUE     a legacy 'kern' format 0 pair (repeatable)
"""

import argparse
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
from fontTools.ttLib.ttCollection import TTCollection

GLYPHS = [(".notdef", None, 512), ("space", 0x20, 512), ("A", 0x41, 1024), ("V", 0x56, 1280),
          ("B", 0x42, 768), ("underscore", 0x5F, 640), ("alef", 0x627, 256)]


def box(width, height):
    pen = TTGlyphPen(None)
    if width > 0 and height > 0:
        pen.moveTo((0, 0))
        pen.lineTo((0, height))
        pen.lineTo((width, height))
        pen.lineTo((width, 0))
        pen.closePath()
    return pen.glyph()


def boxes(args):
    fb = FontBuilder(args.upem, isTTF=True)
    names = [g[0] for g in GLYPHS]
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({code: name for name, code, _ in GLYPHS if code is not None})
    glyphs = {}
    for name, code, advance in GLYPHS:
        glyphs[name] = box(0 if name == "space" else advance - 64, args.ascent)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (advance, 0) for name, _, advance in GLYPHS})
    fb.setupHorizontalHeader(ascent=args.ascent, descent=args.descent, lineGap=args.line_gap)
    family = {"en": args.family}
    if args.ja_family:
        family["ja"] = args.ja_family
    fb.setupNameTable({"familyName": family, "styleName": args.style,
                       "fullName": "%s %s" % (args.family, args.style),
                       "psName": (args.family + "-" + args.style).replace(" ", "")})
    fb.setupOS2(sTypoAscender=args.ascent, sTypoDescender=-abs(args.descent), sTypoLineGap=args.line_gap,
                usWinAscent=args.ascent, usWinDescent=abs(args.descent))
    fb.setupPost(isFixedPitch=1 if args.fixed_pitch else 0, underlinePosition=args.underline_position,
                 underlineThickness=args.underline_thickness)
    fb.updateHead(macStyle=args.mac_style)
    if args.kern:
        table = KernTable_format_0()
        table.version = 0
        table.coverage = 1
        table.format = 0
        table.kernTable = {(a, b): int(v) for a, b, v in args.kern}
        kern = newTable("kern")
        kern.version = 0
        kern.kernTables = [table]
        fb.font["kern"] = kern
    fb.save(args.out)


def collection(args):
    c = TTCollection()
    c.fonts = [TTFont(path) for path in args.fonts]
    c.save(args.out)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("boxes")
    b.add_argument("out")
    b.add_argument("--family", default="Boxes")
    b.add_argument("--style", default="Regular")
    b.add_argument("--ja-family")
    b.add_argument("--upem", type=int, default=2048)
    b.add_argument("--ascent", type=int, default=1280)
    b.add_argument("--descent", type=int, default=-256)
    b.add_argument("--line-gap", type=int, default=0)
    b.add_argument("--underline-position", type=int, default=-128)
    b.add_argument("--underline-thickness", type=int, default=128)
    b.add_argument("--fixed-pitch", action="store_true")
    b.add_argument("--mac-style", type=int, default=0)
    b.add_argument("--kern", nargs=3, action="append", metavar=("FIRST", "SECOND", "VALUE"))
    c = sub.add_parser("collection")
    c.add_argument("out")
    c.add_argument("fonts", nargs="+")
    args = parser.parse_args()
    boxes(args) if args.command == "boxes" else collection(args)


if __name__ == "__main__":
    sys.exit(main())
