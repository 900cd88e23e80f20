#!/usr/bin/env python3
"""Writes a zip archive whose member names are taken as given, hostile ones included.

  zip_fixture.py [--stored] [--declare-size N] [--share-body N] OUT NAME=TEXT [NAME=TEXT ...]

Each argument becomes one member named NAME (bytes as given: "..", absolute paths and backslashes
are kept) holding TEXT. A NAME ending in "/" is a folder member. --stored writes the members
without compression, so their bytes appear in the archive as they are. --declare-size N then
rewrites the uncompressed size in every local and central header to N, so each member declares N
bytes whatever it holds (its CRC stays that of the real bytes). --share-body N replaces the central
directory with N entries that all point at the first member's local header, so N names share one
compressed body; the names are "copy" and a zero-padded number as long as the first member's name
(which must have at least five bytes), since readers compare the two name lengths.
"""

import struct
import sys
import zipfile

LOCAL_SIGNATURE = b"PK\x03\x04"
CENTRAL_SIGNATURE = b"PK\x01\x02"
END_SIGNATURE = b"PK\x05\x06"


def declare_size(path, size):
    """Walks the headers by their lengths and patches each uncompressed-size field."""
    data = bytearray(open(path, "rb").read())
    end = data.rindex(END_SIGNATURE)
    count, _, central = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        assert data[central:central + 4] == CENTRAL_SIGNATURE
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, central + 28)
        local = struct.unpack_from("<I", data, central + 42)[0]
        struct.pack_into("<I", data, central + 24, size)
        assert data[local:local + 4] == LOCAL_SIGNATURE
        struct.pack_into("<I", data, local + 22, size)
        central += 46 + name_len + extra_len + comment_len
    open(path, "wb").write(data)


def share_body(path, copies):
    """Rebuilds the central directory as `copies` entries pointing at the first local header."""
    data = bytearray(open(path, "rb").read())
    end = data.rindex(END_SIGNATURE)
    central = struct.unpack_from("<I", data, end + 16)[0]
    assert data[central:central + 4] == CENTRAL_SIGNATURE
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, central + 28)
    fixed = bytes(data[central:central + 46])
    entries = bytearray()
    for index in range(1, copies + 1):
        name = ("copy%0*d" % (name_len - 4, index)).encode()
        entry = bytearray(fixed)
        struct.pack_into("<HHH", entry, 28, len(name), 0, 0)
        entries += entry + name
    start = central
    tail = struct.pack("<4sHHHHIIH", END_SIGNATURE, 0, 0, copies, copies, len(entries), start, 0)
    open(path, "wb").write(bytes(data[:start]) + bytes(entries) + tail)


def main():
    args = sys.argv[1:]
    method = zipfile.ZIP_DEFLATED
    if args and args[0] == "--stored":
        method = zipfile.ZIP_STORED
        args = args[1:]
    declared = None
    if args[:1] == ["--declare-size"] and len(args) > 1:
        declared = int(args[1], 0)
        args = args[2:]
    shared = None
    if args[:1] == ["--share-body"] and len(args) > 1:
        shared = int(args[1], 0)
        args = args[2:]
    if len(args) < 1:
        sys.exit(__doc__)
    with zipfile.ZipFile(args[0], "w", method) as archive:
        for spec in args[1:]:
            name, _, text = spec.partition("=")
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else 0o644 << 16
            archive.writestr(info, text.encode())
    if declared is not None:
        declare_size(args[0], declared)
    if shared is not None:
        share_body(args[0], shared)


if __name__ == "__main__":
    main()
