#!/usr/bin/env python3
"""Writes ".bmpFont" and ".polygonFont" font descriptions from a JSON spec, from the formats.

  textfont_writer.py SPEC.json OUT

SPEC.json holds one spec, or a list of specs written to OUT.0, OUT.1, ...

Spec keys (all optional):
  "kind":        "bmp" (default) or "polygon"
  "newline":     line end, default "\\n"
  "keys":        [[key, value], ...]      written as "key: value" lines, in order
  "glyphs":      bmp: [[id, page, x, y, w, h, left, top, advance], ...]
                 polygon: [[id, w, h, left, top, advance], ...]
  "kerning":     [[first, second, adjustment], ...]          (bmp only)
  "chars":       [[char, glyph], ...]
  "textures":    [[id, width, height, name], ...]          (bmp only, "TextureN: id w h name")
  "per_line":    entries per list line; a list line that continues ends with "," (default 8)
  "geometry":    polygon: [{"glyph": id, "vertices": [[6 words]...], "indices": [...],
                 "extra": [a, b], "zero_pad": bool}, ...], each a TAB record holding
                 "GlyphN: v i a b," and the binary words, most significant byte first; its 8-digit
                 length is padded with blanks, or zeros with "zero_pad"
  "lines":       raw lines written after everything else (strings; "\\t" records are not made)

Lists are written as "Key: count e1, e2,<newline>e3, ..." where entries are blank-separated
numbers and a line whose last character is "," continues on the next line.
"""

import json
import struct
import sys


def number(value):
    if isinstance(value, float):
        text = repr(value)
        return text
    return str(value)


def list_lines(key, entries, per_line):
    if not entries:
        return []
    texts = [" ".join(number(v) for v in entry) for entry in entries]
    lines = []
    for start in range(0, len(texts), per_line):
        chunk = ", ".join(texts[start:start + per_line])
        last = start + per_line >= len(texts)
        lines.append(chunk if last else chunk + ",")
    lines[0] = "%s: %d %s" % (key, len(entries), lines[0])
    return lines


def geometry_record(record):
    vertices = record.get("vertices", [])
    indices = record.get("indices", [])
    extra = record.get("extra", [0, 0])
    head = "Glyph%d: %d %d %d %d," % (record["glyph"], len(vertices), len(indices), extra[0], extra[1])
    body = b"".join(struct.pack(">6I", *v) for v in vertices) + b"".join(struct.pack(">H", i) for i in indices)
    line = head.encode("ascii") + body
    width = b"%08d" if record.get("zero_pad") else b"%8d"
    return b"\t" + width % len(line) + line


def write(spec, path):
    kind = spec.get("kind", "bmp")
    nl = spec.get("newline", "\n").encode("ascii")
    per_line = spec.get("per_line", 8)
    out = bytearray()

    def put(line):
        out.extend((line.encode("utf-8") if isinstance(line, str) else line) + nl)

    for key, value in spec.get("keys", []):
        put("%s: %s" % (key, value))
    for i, (tid, width, height, name) in enumerate(spec.get("textures", [])):
        put("Texture%d: %d %d %d %s" % (i, tid, width, height, name))
    for line in list_lines("GlyphMetricsMap", spec.get("glyphs", []), per_line):
        put(line)
    if kind == "bmp":
        for line in list_lines("KerningMap", spec.get("kerning", []), per_line):
            put(line)
    for line in list_lines("CharMapSet", spec.get("chars", []), per_line):
        put(line)
    if kind == "polygon":
        for record in spec.get("geometry", []):
            out.extend(geometry_record(record))
            out.extend(nl)
    for line in spec.get("lines", []):
        put(line)
    with open(path, "wb") as f:
        f.write(out)


def main():
    spec = json.load(open(sys.argv[1], encoding="utf-8"))
    if isinstance(spec, list):
        for i, one in enumerate(spec):
            write(one, "%s.%d" % (sys.argv[2], i))
    else:
        write(spec, sys.argv[2])


if __name__ == "__main__":
    main()
