#!/usr/bin/env python3
"""Number texts from Python for the UI runtime's ZinUtil.formatNumberString tests.

  zin_numbers.py SEED N     N random single-precision numbers within the 32-bit range, one line
                            each: "<bits in hex> <precision 0-32> <plain text> <text with commas>",
                            the text being "%.*f" of the value, or int() of it for precision 0
"""
import random
import struct
import sys


def main():
    rng = random.Random(int(sys.argv[1]))
    lines = []
    for _ in range(int(sys.argv[2])):
        magnitude = 10 ** rng.uniform(-3, 9.3)
        value = struct.unpack("<f", struct.pack("<f", rng.choice([-1, 1]) * magnitude))[0]
        if abs(value) >= 2147483648.0:
            value = struct.unpack("<f", struct.pack("<f", 2147483520.0))[0]
        bits = struct.unpack("<I", struct.pack("<f", value))[0]
        precision = rng.randrange(33)
        if precision == 0:
            plain, grouped = str(int(value)), f"{int(value):,}"
        else:
            plain, grouped = "%.*f" % (precision, value), f"{value:,.{precision}f}"
        lines.append(f"{bits:08x} {precision} {plain} {grouped}")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
