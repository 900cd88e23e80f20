#!/usr/bin/env python3
"""UTF-8 reference from Python's own codec, for the runtime's text tests.

  utf8_reference.py encode CP...      one line per code point: its UTF-8 bytes in hex
                                      (surrogates pass through as three bytes)
  utf8_reference.py random SEED N     N random texts, one line each: "<hex bytes> <character count>"
"""
import random
import sys


def encode(cp):
    return chr(cp).encode("utf-8", "surrogatepass").hex()


def random_text(rng):
    # Mix of one- to four-byte characters, NUL excluded (the runtime's texts end at NUL).
    ranges = [(1, 0x7F), (0x80, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFF), (0x10000, 0x10FFFF)]
    chars = []
    for _ in range(rng.randint(0, 40)):
        lo, hi = rng.choice(ranges)
        chars.append(chr(rng.randint(lo, hi)))
    return "".join(chars)


def main(argv):
    if len(argv) >= 2 and argv[1] == "encode":
        for cp in argv[2:]:
            print(encode(int(cp)))
        return 0
    if len(argv) == 4 and argv[1] == "random":
        rng = random.Random(int(argv[2]))
        for _ in range(int(argv[3])):
            text = random_text(rng)
            print(text.encode("utf-8").hex() or "-", len(text))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
