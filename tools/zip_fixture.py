#!/usr/bin/env python3
"""Writes a zip archive whose member names are taken as given, hostile ones included.

  zip_fixture.py [--stored] [--declare-size N] OUT NAME=TEXT [NAME=TEXT ...]

Each argument becomes one member named NAME (bytes as given: "..", absolute paths and backslashes
are kept) holding TEXT. A NAME ending in "/" is a folder member. --stored writes the members
without compression, so their bytes appear in the archive as they are. --declare-size N then
rewrites the uncompressed size in every local and central header to N, so each member declares N
bytes whatever it holds (its CRC stays that of the real bytes).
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


if __name__ == "__main__":
    main()
