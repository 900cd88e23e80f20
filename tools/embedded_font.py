#!/usr/bin/python3
"""Cuts the text engine's built-in font from DejaVu Sans and writes it as a C++ source file.

  embedded_font.py DejaVuSans.ttf OUT.cpp

The font keeps U+0020..U+007E and U+00A0 and is renamed "Embedded" / "Regular" (DejaVu's licence
asks that a changed font carry another name); its copyright and licence names stay.
"""

import io
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def main():
    source, out = sys.argv[1], sys.argv[2]
    # The source's own timestamp, not the time of the build: the generated file stays the same from build to build.
    font = TTFont(source, recalcTimestamp=False)
    options = subset.Options()
    options.name_IDs = [0, 13, 14]
    options.notdef_outline = True
    # FontForge's timestamp table: the subsetter would drop it anyway, with a warning on the build's console.
    options.drop_tables += ["FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=list(range(0x20, 0x7F)) + [0xA0])
    subsetter.subset(font)
    names = font["name"]
    for name_id, text in ((1, "Embedded"), (2, "Regular"), (3, "Embedded Regular"), (4, "Embedded Regular"),
                          (6, "Embedded-Regular")):
        names.setName(text, name_id, 3, 1, 0x409)
        names.setName(text, name_id, 1, 0, 0)
    buffer = io.BytesIO()
    font.save(buffer)
    data = buffer.getvalue()
    lines = []
    for start in range(0, len(data), 20):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[start:start + 20]) + ",")
    with open(out, "w", encoding="ascii") as f:
        f.write("// Generated at build time by tools/embedded_font.py from DejaVu Sans; do not edit.\n")
        f.write("#include \"text/EmbeddedFont.h\"\n\nnamespace QZText {\n\n")
        f.write("const unsigned char kEmbeddedFont[] = {\n%s\n};\n" % "\n".join(lines))
        f.write("const uint32_t kEmbeddedFontSize = %d;\n\n}  // namespace QZText\n" % len(data))


if __name__ == "__main__":
    main()
