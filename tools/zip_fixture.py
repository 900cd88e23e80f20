#!/usr/bin/env python3
"""Writes a zip archive whose member names are taken as given, hostile ones included.

  zip_fixture.py [--stored] OUT NAME=TEXT [NAME=TEXT ...]

Each argument becomes one member named NAME (bytes as given: "..", absolute paths and backslashes
are kept) holding TEXT. A NAME ending in "/" is a folder member. --stored writes the members
without compression, so their bytes appear in the archive as they are.
"""

import sys
import zipfile


def main():
    args = sys.argv[1:]
    method = zipfile.ZIP_DEFLATED
    if args and args[0] == "--stored":
        method = zipfile.ZIP_STORED
        args = args[1:]
    if len(args) < 1:
        sys.exit(__doc__)
    with zipfile.ZipFile(args[0], "w", method) as archive:
        for spec in args[1:]:
            name, _, text = spec.partition("=")
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else 0o644 << 16
            archive.writestr(info, text.encode())


if __name__ == "__main__":
    main()
