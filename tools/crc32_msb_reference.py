#!/usr/bin/env python3
"""Prints the CRC-32/BZIP2 and CRC-32/MPEG-2 of each file named on the command line, as
"<bzip2 hex> <mpeg2 hex>" per line, from the crcmod package's predefined CRCs.

Run with /usr/bin/python3 (Debian's python3-crcmod).
"""
import sys

import crcmod.predefined


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        bzip2 = crcmod.predefined.mkCrcFun("crc-32-bzip2")(data)
        mpeg2 = crcmod.predefined.mkCrcFun("crc-32-mpeg")(data)
        print(f"{bzip2:08x} {mpeg2:08x}")


if __name__ == "__main__":
    main()
