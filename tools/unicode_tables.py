#!/usr/bin/env python3
"""Writes the text engine's Unicode tables (text/UnicodeData.cpp) from the Unicode Character Database.

  unicode_tables.py [UCD_FOLDER] > text/UnicodeData.cpp

UCD_FOLDER defaults to Debian's unicode-data (/usr/share/unicode, UCD 15.0). The tables are:
- the line-break class of every unit of six blocks (U+0000-U+00FF, U+0900-U+097D, U+0E00-U+0E5B,
  U+2000-U+2061, U+3000-U+30FF, U+FF00-U+FFFF), in the engine's class codes; classes the engine lacks
  map as older data had them (CP to CL, CJ to NS, ZWJ to CM, any other to AL), then the engine's own
  entries are applied over them;
- the general category of every UTF-16 unit as sorted ranges, each with a second category marked in
  an optional bitmap;
- the bidirectional class of U+0000-U+00FF and of U+0600-U+06FF (the latter with the engine's
  overrides from older data).
Standard library only.
"""

import os
import sys

LINE_CLASSES = ["OP", "CL", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO", "NU", "AL", "ID", "IN", "HY", "BA",
                "BB", "B2", "ZW", "CM", "WJ", "H2", "H3", "JL", "JV", "JT", "SA", "SP", None, "BK", "CR", "LF",
                "NL", "CB", None, "AI", None]
LINE_CODE = {name: code for code, name in enumerate(LINE_CLASSES) if name}
LINE_LEGACY = {"CP": "CL", "CJ": "NS", "ZWJ": "CM"}

CATEGORIES = ["Cn", "Cc", "Cf", "Co", "Cs", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs",
              "Zl", "Zp", "Pd", "Ps", "Pe", "Pc", "Po", "Pi", "Pf", "Sm", "Sc", "Sk", "So"]
CATEGORY_CODE = {name: code for code, name in enumerate(CATEGORIES)}

BIDI_CLASSES = ["ON", "L", "R", "AN", "EN", "AL", "NSM", "CS", "ES", "ET", "BN", "S", "WS", "B", "RLO", "RLE", "LRO",
                "LRE", "PDF"]
BIDI_CODE = {name: code for code, name in enumerate(BIDI_CLASSES)}

LINE_BLOCKS = [("Latin1", 0x0000, 0x00FF), ("Devanagari", 0x0900, 0x097D), ("Thai", 0x0E00, 0x0E5B),
               ("Punctuation", 0x2000, 0x2061), ("CjkSymbols", 0x3000, 0x30FF), ("Halfwidth", 0xFF00, 0xFFFF)]


def ranges_of(path):
    """Yields (first, last, value) from a UCD property file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, value = [part.strip() for part in line.split(";")[:2]]
            first, _, last = cps.partition("..")
            yield int(first, 16), int(last or first, 16), value


def unicode_data(ucd):
    """General category and bidi class of every BMP code point (ranges of First/Last expanded)."""
    category = ["Cn"] * 0x10000
    bidi = [None] * 0x10000
    pending = None
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            if cp > 0xFFFF:
                break
            if fields[1].endswith(", First>"):
                pending = cp
                continue
            first = pending if fields[1].endswith(", Last>") else cp
            pending = None
            for c in range(first, cp + 1):
                category[c] = fields[2]
                bidi[c] = fields[4]
    return category, bidi


def line_break_tables(ucd, category):
    classes = ["AL"] * 0x10000
    for first, last, value in ranges_of(os.path.join(ucd, "LineBreak.txt")):
        for c in range(first, min(last, 0xFFFF) + 1):
            classes[c] = value

    def engine(c):
        name = LINE_LEGACY.get(classes[c], classes[c])
        return name if name in LINE_CODE else "AL"

    table = {c: engine(c) for _, a, b in LINE_BLOCKS for c in range(a, b + 1)}
    # The engine's own entries.
    for c in list(range(0x00, 0x20)) + list(range(0x7F, 0xA0)):
        if c not in (0x09, 0x0A, 0x0C, 0x0D):
            table[c] = "CM"
    fixed = {0x09: "BA", 0x0A: "LF", 0x0C: "BK", 0x0D: "CR", 0x20: "SP", 0x21: "EX", 0x22: "QU", 0x23: "AL",
             0x24: "PR", 0x25: "PO", 0x28: "OP", 0x29: "CL", 0x2C: "IS", 0x2D: "HY", 0x2F: "SY", 0x41: "AL",
             0x7C: "BA", 0x85: "NL", 0xA0: "GL", 0xAB: "QU", 0xAD: "BA", 0xB4: "BB", 0xA1: "AI", 0x2007: "GL",
             0x200B: "ZW", 0x2011: "GL", 0x2014: "B2", 0x201A: "OP", 0x2028: "BK", 0x2029: "BK", 0x202F: "GL",
             0x203C: "NS", 0x2044: "IS", 0x2060: "WJ", 0x0E3F: "PR", 0x0E5A: "BA", 0x0E5B: "BA", 0x0964: "BA",
             0x0965: "BA", 0xFFFC: "CB", 0xFFFD: "AI"}
    for c in range(0x30, 0x3A):
        fixed[c] = "NU"
    for first, last, name in ((0x200C, 0x200F, "CM"), (0x2024, 0x2026, "IN"), (0x202A, 0x202E, "CM"),
                              (0x2030, 0x2037, "PO")):
        for c in range(first, last + 1):
            fixed[c] = name
    for c in range(0x0E00, 0x0E5C):
        if category[c].startswith("L"):
            fixed[c] = "SA"
        elif category[c].startswith("M"):
            fixed[c] = "CM"
        elif category[c] == "Nd":
            fixed[c] = "NU"
    table.update(fixed)
    return {name: [LINE_CODE[table[c]] for c in range(a, b + 1)] for name, a, b in LINE_BLOCKS}


def category_ranges(category):
    """Ranges {first, A, B, bitmap}: a range runs to the next one's first unit; bit set means B.

    A range starts at a change of category and takes in a second category while the two alternate;
    a long stretch of one category ends it, so long runs stay plain entries."""
    codes = [CATEGORY_CODE[name] for name in category]
    for c in range(0xD800, 0xE000):
        codes[c] = CATEGORY_CODE["Cs"]
    runs = []  # (first, length, code)
    start = 0
    for c in range(1, 0x10001):
        if c == 0x10000 or codes[c] != codes[start]:
            runs.append((start, c - start, codes[start]))
            start = c
    entries = []
    i = 0
    long_run = 24
    while i < len(runs):
        first, length, a = runs[i]
        j = i + 1
        b = None
        # Take alternating short runs of at most two categories into one bitmap entry.
        if length < long_run:
            while j < len(runs):
                _, run_length, code = runs[j]
                if code != a and b is not None and code != b:
                    break
                if run_length >= long_run or runs[j][0] + run_length - first > 512:
                    break
                if code != a:
                    b = code
                j += 1
        if b is None:
            j = i + 1
            entries.append((first, a, a, None))
        else:
            end = runs[j - 1][0] + runs[j - 1][1]
            bits = bytearray((end - first + 7) // 8)
            for c in range(first, end):
                if codes[c] == b:
                    bits[(c - first) // 8] |= 1 << ((c - first) % 8)
            entries.append((first, a, b, bytes(bits)))
        i = j
    return entries


def bidi_tables(bidi):
    def table(first, overrides):
        out = []
        for c in range(first, first + 0x100):
            name = overrides.get(c, bidi[c] or "ON")
            out.append(BIDI_CODE.get(name, BIDI_CODE["ON"]))
        return out

    arabic = {c: "AL" for c in list(range(0x0600, 0x0608)) + [0x0609, 0x060A, 0x065F, 0x06DD] +
              list(range(0x0616, 0x061B))}
    arabic[0x06DE] = "NSM"
    return table(0x0000, {}), table(0x0600, arabic)


def byte_array(name, values, comment):
    lines = [f"// {comment}", f"extern const uint8_t {name}[{len(values)}] = {{"]
    for k in range(0, len(values), 24):
        lines.append("    " + ", ".join(str(v) for v in values[k:k + 24]) + ",")
    lines.append("};")
    return "\n".join(lines)


def main():
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    category, bidi = unicode_data(ucd)
    out = ["// Generated by tools/unicode_tables.py from the Unicode Character Database 15.0: do not edit.",
           "", '#include "text/UnicodeData.h"', "", "namespace QZText::UnicodeData {", ""]
    for (name, first, last), values in zip(LINE_BLOCKS, line_break_tables(ucd, category).values()):
        out.append(byte_array(f"kLineBreak{name}", values, f"Line-break classes of U+{first:04X}-U+{last:04X}."))
        out.append("")
    entries = category_ranges(category)
    out.append("namespace {")
    for index, (_, _, _, bits) in enumerate(entries):
        if bits is not None:
            out.append(f"const uint8_t kBits{index}[] = {{{', '.join(str(v) for v in bits)}}};")
    out.append("}  // namespace")
    out.append("")
    out.append("// General categories: {first unit, category A, category B, bitmap (bit set: B)}.")
    out.append(f"extern const CategoryRange kCategoryRanges[{len(entries)}] = {{")
    for index, (first, a, b, bits) in enumerate(entries):
        out.append(f"    {{0x{first:04X}, {a}, {b}, {f'kBits{index}' if bits is not None else 'nullptr'}}},")
    out.append("};")
    out.append(f"extern const uint32_t kCategoryRangeCount = {len(entries)};")
    out.append("")
    latin, arabic = bidi_tables(bidi)
    out.append(byte_array("kBidiLatin1", latin, "Bidirectional classes of U+0000-U+00FF."))
    out.append("")
    out.append(byte_array("kBidiArabic", arabic, "Bidirectional classes of U+0600-U+06FF, as older data had them."))
    out.append("")
    out.append("}  // namespace QZText::UnicodeData")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
