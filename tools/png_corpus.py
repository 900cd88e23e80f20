#!/usr/bin/env python3
"""Writes PNG files straight from the format (chunks, zlib streams, row filters, Adam7 passes).

  png_corpus.py OUTDIR

Writes into OUTDIR:
- corpus-*.png: every colour type with each of its bit depths, without and with Adam7 interlacing,
  each row filter alone and a mix of all five, sides 1 to 33, palettes without tRNS, with a short
  one and a full one, the image data split over several IDAT chunks (some empty), and ancillary
  chunks a decoder must skip; grey and truecolour files also carry a tRNS chunk.
- rgba-3x2.png: a 3 x 2 truecolour-with-alpha image whose pixel (x, y) is
  R = 10x + 1, G = 20y + 2, B = 30, A = 100 + x + 10y.
- palette1-10.png: a 1-bit palette image 10 pixels wide and 2 rows high, row 0 alternating indexes
  1, 0, 1, 0..., row 1 all index 1; palette (0, 0, 255) and (255, 0, 0), tRNS (0x40, 0x80).
- palette-past.png: a 2 x 1 8-bit palette image of one entry (9, 8, 7) whose second pixel has the
  index 5.
- rgb16.png and rgb8.png: the same picture at 16 bits per sample and as its 8-bit high bytes.
- paeth4.png: a 4-bit palette image 13 x 9 whose rows all use the Paeth filter.
"""

import os
import random
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def pack_row(samples, depth):
    """Samples (ints) of one row to bytes: MSB-first bit packing below 8 bits, big-endian 16."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray()
    per_byte = 8 // depth
    for i in range(0, len(samples), per_byte):
        byte = 0
        group = samples[i:i + per_byte]
        for j, s in enumerate(group):
            byte |= s << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prev, bpp):
    out = bytearray()
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i] if prev is not None else 0
        c = prev[i - bpp] if prev is not None and i >= bpp else 0
        if kind == 0:
            pred = 0
        elif kind == 1:
            pred = a
        elif kind == 2:
            pred = b
        elif kind == 3:
            pred = (a + b) // 2
        else:
            pred = paeth(a, b, c)
        out.append((x - pred) & 0xFF)
    return bytes([kind]) + bytes(out)


def image_data(pixels, width, height, depth, ctype, interlace, filters):
    """pixels[y][x] is a tuple of samples. filters(row_index) gives each row's filter type."""
    bpp = max(1, depth // 8) * CHANNELS[ctype]
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    raw = bytearray()
    n = 0
    for x0, y0, dx, dy in passes:
        cols = list(range(x0, width, dx))
        lines = list(range(y0, height, dy))
        if not cols or not lines:
            continue
        prev = None
        for y in lines:
            samples = [s for x in cols for s in pixels[y][x]]
            row = pack_row(samples, depth)
            raw += filter_row(filters(n), row, prev, bpp)
            prev = row
            n += 1
    return bytes(raw)


def write_png(path, width, height, depth, ctype, pixels, interlace=0, filters=lambda n: 0,
              palette=None, trns=None, splits=1, extra=True, rng=None):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, interlace)
    body = SIGNATURE + chunk(b"IHDR", ihdr)
    if extra:
        body += chunk(b"gAMA", struct.pack(">I", 45455))
        body += chunk(b"tEXt", b"Comment\x00written from the format")
    if palette is not None:
        body += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        body += chunk(b"tRNS", bytes(trns))
    data = zlib.compress(image_data(pixels, width, height, depth, ctype, interlace, filters), 9)
    # Split the stream at random points; a piece may be empty.
    cuts = sorted((rng or random).randint(0, len(data)) for _ in range(splits - 1))
    start = 0
    for cut in cuts + [len(data)]:
        body += chunk(b"IDAT", data[start:cut])
        start = cut
    body += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(body)


def corpus(outdir):
    rng = random.Random(1234)
    k = 0
    filter_modes = [0, 1, 2, 3, 4, "mixed"]
    for ctype, depths in DEPTHS.items():
        for depth in depths:
            for interlace in (0, 1):
                for mode in filter_modes:
                    width = 1 + (k * 7) % 33
                    height = 1 + (k * 11 + 5) % 33
                    maximum = (1 << depth) - 1
                    palette = trns = None
                    if ctype == 3:
                        count = rng.randint(1, 1 << depth)
                        palette = [(rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255))
                                   for _ in range(count)]
                        trns_kind = k % 3
                        if trns_kind == 1:
                            trns = [rng.randint(0, 255) for _ in range(rng.randint(1, count))]
                        elif trns_kind == 2:
                            trns = [rng.randint(0, 255) for _ in range(count)]
                        maximum = count - 1
                    elif ctype in (0, 2) and k % 2:
                        trns = [0] * (2 if ctype == 0 else 6)
                    pixels = [[tuple(rng.randint(0, maximum) for _ in range(CHANNELS[ctype]))
                               for _ in range(width)] for _ in range(height)]
                    if mode == "mixed":
                        filters = lambda n, seed=k: (n * 3 + seed) % 5
                    else:
                        filters = lambda n, m=mode: m
                    name = "corpus-t%d-d%d-i%d-f%s-%dx%d.png" % (ctype, depth, interlace, mode, width, height)
                    write_png(os.path.join(outdir, name), width, height, depth, ctype, pixels, interlace,
                              filters, palette, trns, splits=1 + k % 4, extra=k % 2 == 0, rng=rng)
                    k += 1


def examples(outdir):
    rgba = [[(10 * x + 1, 20 * y + 2, 30, 100 + x + 10 * y) for x in range(3)] for y in range(2)]
    write_png(os.path.join(outdir, "rgba-3x2.png"), 3, 2, 8, 6, rgba)
    rows = [[((x + 1) % 2,) for x in range(10)], [(1,)] * 10]
    write_png(os.path.join(outdir, "palette1-10.png"), 10, 2, 1, 3, rows,
              palette=[(0, 0, 255), (255, 0, 0)], trns=[0x40, 0x80])
    write_png(os.path.join(outdir, "palette-past.png"), 2, 1, 8, 3, [[(0,), (5,)]], palette=[(9, 8, 7)])
    rng = random.Random(99)
    wide = [[tuple(rng.randint(0, 65535) for _ in range(3)) for _ in range(7)] for _ in range(5)]
    write_png(os.path.join(outdir, "rgb16.png"), 7, 5, 16, 2, wide, filters=lambda n: n % 5)
    write_png(os.path.join(outdir, "rgb8.png"), 7, 5, 8, 2,
              [[tuple(s >> 8 for s in p) for p in row] for row in wide])
    palette = [(i * 16, 255 - i * 16, (i * 37) & 255) for i in range(16)]
    paeth_rows = [[(rng.randint(0, 15),) for _ in range(13)] for _ in range(9)]
    write_png(os.path.join(outdir, "paeth4.png"), 13, 9, 4, 3, paeth_rows, filters=lambda n: 4,
              palette=palette)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    corpus(sys.argv[1])
    examples(sys.argv[1])


if __name__ == "__main__":
    main()
