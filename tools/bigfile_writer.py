#!/usr/bin/env python3
"""Writes .big archives of a folder's files, from the archive format itself.

Each file under ROOT becomes a member named by its path relative to ROOT ("/" between parts),
stored plain, LZ-packed or raw-deflate packed. Prints one line per member: its name and how it
was stored.

  bigfile_writer.py [--kind 1|2|3] [--digit N] [--tag A123] [--pack METHOD[,METHOD...]]
                    [--seed N] OUT ROOT

Methods: plain, lz, lz-wide, lz-extra, lz-wide-extra, deflate, deflate-wide, deflate-extra,
deflate-wide-extra. Several methods are used in turn, starting at a place chosen by the seed.
"""

import argparse
import os
import random
import sys
import zlib

# Packed member flags: family 0x10 (LZ) or 0x12 (deflate); 0x80 gives 4-byte size fields, 0x01
# an additional size field (here the packed body's size) before the unpacked size.
METHODS = {
    "plain": None,
    "lz": 0x10, "lz-wide": 0x90, "lz-extra": 0x11, "lz-wide-extra": 0x91,
    "deflate": 0x12, "deflate-wide": 0x92, "deflate-extra": 0x13, "deflate-wide-extra": 0x93,
}


def big_endian(value, width):
    return value.to_bytes(width, "big") if width else b""


# LZ commands, from the command table:
#   0xxxxxxx b1           literals b0&3, length ((b0>>2)&7)+3 (3..10), distance ((b0&0x60)<<3|b1)+1 (..1024)
#   10xxxxxx b1 b2        literals b1>>6, length (b0&0x3F)+4 (4..67), distance ((b1&0x3F)<<8|b2)+1 (..16384)
#   110xxxxx b1 b2 b3     literals b0&3, length ((b0&0x0C)<<6|b3)+5 (5..1028),
#                         distance ((b0&0x10)<<12|b1<<8|b2)+1 (..131072)
#   111xxxxx (< 0xFC)     ((b0&0x1F)<<2)+4 literals (4..112, steps of 4)
#   0xFC..0xFF            b0&3 literals, end of stream
def lz_match_command(literals, length, distance):
    d = distance - 1
    if length <= 10 and distance <= 1024:
        return bytes([((d >> 3) & 0x60) | ((length - 3) << 2) | literals, d & 0xFF])
    if length <= 67 and distance <= 16384:
        return bytes([0x80 | (length - 4), (literals << 6) | (d >> 8), d & 0xFF])
    n = length - 5
    return bytes([0xC0 | ((d >> 12) & 0x10) | ((n >> 6) & 0x0C) | literals, (d >> 8) & 0xFF,
                  d & 0xFF, n & 0xFF])


def lz_usable_length(length, distance):
    """The longest length up to `length` that some match command can carry at this distance."""
    if distance > 131072 or length < 3:
        return 0
    if length >= 5:
        return min(length, 1028)
    if length == 4 and distance <= 16384:
        return 4
    if distance <= 1024:
        return min(length, 10)
    return 0


def lz_compress(data):
    out = bytearray()
    pending = bytearray()   # literals not yet emitted

    def emit_literal_runs():
        # Literal-only commands carry multiples of 4; fewer than 4 stay for the next command.
        while len(pending) >= 4:
            n = min(112, len(pending) // 4 * 4)
            out.append(0xE0 | ((n - 4) >> 2))
            out.extend(pending[:n])
            del pending[:n]

    last = {}   # 3-byte key -> most recent position
    i = 0
    size = len(data)
    while i < size:
        best_len = 0
        best_dist = 0
        if i + 3 <= size:
            key = data[i:i + 3]
            candidate = last.get(key)
            last[key] = i
            if candidate is not None:
                dist = i - candidate
                limit = min(1028, size - i)
                n = 3
                while n < limit and data[candidate + n] == data[i + n]:
                    n += 1
                best_len = lz_usable_length(n, dist)
                best_dist = dist
        if best_len:
            emit_literal_runs()
            out.extend(lz_match_command(len(pending), best_len, best_dist))
            out.extend(pending)
            pending.clear()
            for j in range(i + 1, min(i + best_len, size - 2)):
                last[data[j:j + 3]] = j
            i += best_len
        else:
            pending.append(data[i])
            i += 1
    emit_literal_runs()
    out.append(0xFC | len(pending))
    out.extend(pending)
    return bytes(out)


def deflate_raw(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def pack(data, flags):
    if flags is None:
        return data
    body = lz_compress(data) if flags & 0x7E == 0x10 else deflate_raw(data)
    width = 4 if flags & 0x80 else 3
    header = bytes([flags, 0xFB])
    if flags & 0x01:
        header += big_endian(len(body) & ((1 << (8 * width)) - 1), width)
    return header + big_endian(len(data), width) + body


def collect(root):
    files = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            files.append((os.path.relpath(path, root).replace(os.sep, "/"), path))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", type=int, choices=(1, 2, 3), default=2)
    parser.add_argument("--digit", type=int, default=4, help="the digit of a kind 3 magic")
    parser.add_argument("--tag", help="version tag: a letter and three digits")
    parser.add_argument("--pack", default="plain")
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("out")
    parser.add_argument("root")
    args = parser.parse_args()

    methods = args.pack.split(",")
    for m in methods:
        if m not in METHODS:
            parser.error("unknown method " + m)
    if args.tag and not (len(args.tag) == 4 and args.tag[0].isalpha() and args.tag[1:].isdigit()):
        parser.error("a tag is a letter and three digits")

    files = collect(args.root)
    start = random.Random(args.seed).randrange(len(methods))
    members = []
    for n, (name, path) in enumerate(files):
        method = methods[(start + n) % len(methods)]
        flags = METHODS[method]
        with open(path, "rb") as f:
            data = f.read()
        if flags is not None and not flags & 0x80 and len(data) >= 1 << 24:
            flags |= 0x80   # the unpacked size needs 4 bytes
        members.append((name, method, pack(data, flags)))

    if args.kind == 1:
        offset_width = size_width = 3
        directory_start = 6
    elif args.kind == 2:
        offset_width = size_width = 4
        directory_start = 16
    else:
        offset_width = args.digit
        size_width = args.digit if args.digit < 5 else 4
        directory_start = 16
    tag = (args.tag.encode("ascii") + b"\x00\x00\x00\x00") if args.tag else b""

    directory_size = sum(offset_width + size_width + len(name.encode()) + 1 for name, _, _ in members)
    header_size = directory_start + directory_size + len(tag)
    directory = bytearray()
    offset = header_size
    for name, _, body in members:
        directory += big_endian(offset, offset_width) + big_endian(len(body), size_width)
        directory += name.encode() + b"\x00"
        offset += len(body)

    if args.kind == 1:
        if header_size - 4 > 0xFFFF or offset >= 1 << 24:
            sys.exit("too large for a kind 1 archive")
        header = b"\xC0\xFB" + big_endian(header_size - 4, 2) + b"\x00\x00"
    else:
        magic = b"BIGF" if args.kind == 2 else b"BIG" + str(args.digit).encode()
        header = magic + big_endian(offset, 4) + big_endian(len(members), 4) + big_endian(header_size, 4)

    with open(args.out, "wb") as f:
        f.write(header + directory + tag)
        for _, _, body in members:
            f.write(body)
    for name, method, _ in members:
        print(name + "\t" + method)


if __name__ == "__main__":
    main()
