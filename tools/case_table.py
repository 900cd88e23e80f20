#!/usr/bin/env python3
"""Case mappings of U+0001-U+017F from Python's str.upper() and str.lower(), for the runtime's tests.

Prints one line per code point: "<code point> <upper> <lower>" (decimal). A mapping is kept only
inside the ranges the runtime maps (upper: U+0001-U+007F, U+00E0-U+017F; lower: U+0001-U+007F,
U+00C0-U+00DE) and when it is one character of the same UTF-8 length; otherwise the code point
maps to itself.
"""


def mapped(cp, fn, ranges):
    if not any(lo <= cp <= hi for lo, hi in ranges):
        return cp
    out = fn(chr(cp))
    if len(out) != 1 or len(out.encode("utf-8")) != len(chr(cp).encode("utf-8")):
        return cp
    return ord(out)


UPPER = [(0x01, 0x7F), (0xE0, 0x17F)]
LOWER = [(0x01, 0x7F), (0xC0, 0xDE)]
for cp in range(1, 0x180):
    print(cp, mapped(cp, str.upper, UPPER), mapped(cp, str.lower, LOWER))
