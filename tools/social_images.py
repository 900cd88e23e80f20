#!/usr/bin/env python3
"""Draws the social module's bundle images as flat PNG files from one manifest.

Usage: social_images.py MANIFEST OUTDIR

The manifest is a JSON list of {"name": "x.png", "size": [w, h], "colour": "#rrggbb" or
"#rrggbbaa"}. Each image is one colour, so a probe of a rendered screen tells them apart. An
entry may also carry "text" (letters of GLYPHS) and "ink" (a colour): the text is drawn centred
in blocky letters (5 or 7 points wide, 7 high), scaled to the image's height or by the entry's
"scale", over the colour, as a logo is (or a disclosure chevron, ">", or a fold arrow pointing
down, "v", over a transparent colour).
Written from the PNG format itself (signature, IHDR, one IDAT of unfiltered RGBA rows, IEND).
"""
import json
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, rgba):
    row = b"\x00" + bytes(rgba) * width
    raw = row * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# 5x7 letters, one string of five bits per row.
GLYPHS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    ">": ["10000", "11000", "01100", "00110", "01100", "11000", "10000"],
    " ": ["00000", "00000", "00000", "00000", "00000", "00000", "00000"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "v": ["0000000", "1111111", "1111111", "0111110", "0011100", "0001000", "0000000"],
}


def draw_text(width, height, background, ink, text, scale=None):
    """Rows of RGBA pixels: the background with the text's letters in ink, centred."""
    for letter in text:
        if letter not in GLYPHS:
            raise ValueError("no glyph for " + repr(letter))
    scale = scale or max(1, height // 9)
    text_width = (sum(len(GLYPHS[letter][0]) + 1 for letter in text) - 1) * scale
    left, top = max(0, (width - text_width) // 2), max(0, (height - 7 * scale) // 2)
    rows = [[background] * width for _ in range(height)]
    for letter in text:
        for gy, bits in enumerate(GLYPHS[letter]):
            for gx, bit in enumerate(bits):
                if bit != "1":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        x, y = left + gx * scale + dx, top + gy * scale + dy
                        if 0 <= x < width and 0 <= y < height:
                            rows[y][x] = ink
        left += (len(GLYPHS[letter][0]) + 1) * scale
    return rows


def png_rows(width, height, rows):
    raw = b"".join(b"\x00" + b"".join(bytes(pixel) for pixel in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def colour(text):
    text = text.lstrip("#")
    if len(text) not in (6, 8):
        raise ValueError("colour must be #rrggbb or #rrggbbaa: " + text)
    values = [int(text[i:i + 2], 16) for i in range(0, len(text), 2)]
    return values + [255] if len(values) == 3 else values


def main():
    manifest, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)
    with open(manifest, encoding="utf-8") as f:
        entries = json.load(f)
    names = set()
    for entry in entries:
        name = entry["name"]
        if "/" in name or name in names or not name.endswith(".png"):
            raise ValueError("bad or repeated image name: " + name)
        names.add(name)
        width, height = entry["size"]
        if not (0 < width <= 4096 and 0 < height <= 4096):
            raise ValueError("bad size for " + name)
        if "text" in entry:
            scale = entry.get("scale")
            if scale is not None and not (isinstance(scale, int) and 0 < scale <= 64):
                raise ValueError("bad scale for " + name)
            rows = draw_text(width, height, colour(entry["colour"]), colour(entry["ink"]), entry["text"], scale)
            data = png_rows(width, height, rows)
        else:
            data = png(width, height, colour(entry["colour"]))
        path = os.path.join(outdir, name)
        with open(path + ".tmp", "wb") as out:
            out.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
