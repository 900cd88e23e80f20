#!/usr/bin/env python3
"""Writes the localisation tables "string.idx" and one "<NAME>.loc" file per language.

  locale_tables.py SPEC OUTDIR

SPEC is a JSON file:
  {
    "index": [["izmv_client_no_connection", 0], ["other_id", 1], {"hash": 4294967295, "number": 2}],
    "languages": {
      "ENG_US": {"strings": ["No connection", "Other"],
                 "sections": 3, "section": 1,          (optional: table size, string section)
                 "remap": [[0, 1], [1, 0]]}            (optional: from-number, to-number pairs)
    }
  }

string.idx: 4 bytes (not read), entry count, then (id hash, string number) pairs; all 32-bit
little-endian. The id hash starts at 0xFFFFFFFF and takes hash * 33 + byte for each byte.

<NAME>.loc: 4 bytes (not read), remap table offset R, flags (bit 0: remap used), 5 bytes, the
16-bit number S of the string section, a table of section offsets; the string section holds 12
bytes, the string count and one offset per string (from the section), then the NUL-terminated
UTF-8 strings; the remap table holds 8 bytes, the entry count, 4 bytes, then (from, to) 16-bit
pairs sorted by from-number. Sections other than S are empty placeholders.
"""

import json
import os
import struct
import sys


def text_id_hash(text):
    value = 0xFFFFFFFF
    for byte in text.encode("utf-8"):
        value = (value * 33 + byte) & 0xFFFFFFFF
    return value


def write_index(entries):
    pairs = []
    for entry in entries:
        if isinstance(entry, dict):
            pairs.append((entry["hash"], entry["number"]))
        else:
            pairs.append((text_id_hash(entry[0]), entry[1]))
    out = b"QIDX" + struct.pack("<I", len(pairs))
    for hash_value, number in pairs:
        out += struct.pack("<II", hash_value & 0xFFFFFFFF, number & 0xFFFFFFFF)
    return out


def string_section(strings):
    head_size = 16 + 4 * len(strings)
    offsets, body = [], b""
    for text in strings:
        offsets.append(head_size + len(body))
        body += text.encode("utf-8") + b"\0"
    out = b"STRS" + bytes(8) + struct.pack("<I", len(strings))
    out += b"".join(struct.pack("<I", offset) for offset in offsets)
    return out + body


def remap_table(pairs):
    pairs = sorted(pairs)
    out = b"REMP" + bytes(4) + struct.pack("<I", len(pairs)) + bytes(4)
    return out + b"".join(struct.pack("<HH", a, b) for a, b in pairs)


def write_language(spec):
    sections = spec.get("sections", 1)
    chosen = spec.get("section", 0)
    if not 0 <= chosen < sections:
        raise ValueError("the string section must be one of the sections")
    remap = spec.get("remap")

    table_at = 16
    at = table_at + 4 * sections
    blobs, offsets = [], []
    for number in range(sections):
        blob = string_section(spec["strings"]) if number == chosen else bytes(16)
        offsets.append(at)
        blobs.append(blob)
        at += len(blob)
    remap_at = at if remap is not None else 0
    flags = 1 if remap is not None else 0

    out = b"QLOC" + struct.pack("<I", remap_at) + bytes([flags]) + bytes(5) + struct.pack("<H", chosen)
    out += b"".join(struct.pack("<I", offset) for offset in offsets)
    out += b"".join(blobs)
    if remap is not None:
        out += remap_table(remap)
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as handle:
        spec = json.load(handle)
    out_dir = sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "string.idx"), "wb") as out:
        out.write(write_index(spec.get("index", [])))
    for name, language in spec.get("languages", {}).items():
        with open(os.path.join(out_dir, name + ".loc"), "wb") as out:
            out.write(write_language(language))


if __name__ == "__main__":
    main()
