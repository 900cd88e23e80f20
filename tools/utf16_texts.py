#!/usr/bin/env python3
"""Writes text files as UTF-16 with a byte-order mark, the form of the store's bundle texts.

Usage: utf16_texts.py OUTDIR FILE...   (each FILE is UTF-8; OUTDIR/<its name> is written)
"""
import os
import sys


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(os.path.join(outdir, os.path.basename(path)), "wb") as out:
            out.write(text.encode("utf-16"))  # little-endian here, with its mark


if __name__ == "__main__":
    main()
