#!/usr/bin/env python3
"""Property lists that a reader must refuse (and a few it must read), made by Python's plistlib
or written from the binary format itself: texts and keys holding U+0000 in both text forms, a lone
surrogate, nesting past 256 levels, containers shared until they describe more values than the
file has bytes, a container holding itself, dates outside 32-bit seconds, an XML list with a NUL
byte or nested too deeply.

  damaged_plists.py    prints one line per case: what|hex bytes|the reader's reason ("" reads)
"""

import datetime
import plistlib
import struct

BINARY = plistlib.FMT_BINARY


def bplist(objects, top=0):
    """A binary list of the given encoded objects, with 4-byte offsets and references."""
    out = bytearray(b"bplist00")
    offsets = []
    for encoded in objects:
        offsets.append(len(out))
        out += encoded
    table = len(out)
    for offset in offsets:
        out += struct.pack(">I", offset)
    return bytes(out + b"\0" * 6 + bytes([4, 4]) + struct.pack(">QQQ", len(objects), top, table))


def array(references):
    return bytes([0xA0 | len(references)]) + b"".join(struct.pack(">I", r) for r in references)


def lone_surrogate():
    data = bytearray(plistlib.dumps({"k": "\u00e9x"}, fmt=BINARY))
    at = data.index(b"\x00\x78")
    data[at:at + 2] = b"\xd8\x00"
    return bytes(data)


def nested(levels):
    value = []
    for _ in range(levels):
        value = [value]
    return value


NUL = "property list text holding U+0000"
DEEP = "property list nested too deeply"


def cases():
    return [
        ("utf16 text", plistlib.dumps({"k": "\u00e9\u0000"}, fmt=BINARY), NUL),
        ("ascii text", plistlib.dumps({"k": "a\u0000"}, fmt=BINARY), NUL),
        ("utf16 key", plistlib.dumps({"\u00e9\u0000": 1}, fmt=BINARY), NUL),
        ("ascii key", plistlib.dumps({"a\u0000b": 1}, fmt=BINARY), NUL),
        ("lone surrogate", lone_surrogate(), "property list text that is not UTF-16"),
        ("deep binary", plistlib.dumps(nested(300), fmt=BINARY), DEEP),
        ("shared containers", bplist([array([i + 1, i + 1]) for i in range(40)] + [array([])]),
         "property list with more values than bytes"),
        ("cycle", bplist([array([1]), array([0])]), "property list holding itself"),
        ("late date", plistlib.dumps({"d": datetime.datetime(9000, 1, 1)}, fmt=BINARY), "property list date out of range"),
        ("late xml date", plistlib.dumps({"d": datetime.datetime(9000, 1, 1)}), "property list date out of range"),
        ("xml date text with letters in its year",
         plistlib.dumps({"d": datetime.datetime(2026, 12, 13)}).replace(b"<date>2026", b"<date>key6"),
         "property list date out of range"),
        ("nan date", bplist([b"\x33" + struct.pack(">d", float("nan"))]), "property list date out of range"),
        ("xml nul", plistlib.dumps({"k": "a"}).replace(b"<string>a", b"<string>a\0"), NUL),
        ("deep xml", b'<?xml version="1.0"?><plist version="1.0">' + b"<array>" * 300 + b"</array>" * 300 + b"</plist>",
         DEEP),
        ("fine deep binary", plistlib.dumps(nested(200), fmt=BINARY), ""),
        ("fine xml", plistlib.dumps({"k": ["\u00e9", {"n": 1, "d": datetime.datetime(2020, 5, 1)}]}), ""),
    ]


if __name__ == "__main__":
    for what, data, reason in cases():
        print("%s|%s|%s" % (what, data.hex(), reason))
