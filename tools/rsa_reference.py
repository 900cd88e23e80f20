#!/usr/bin/env python3
"""RSA public operation with Python's integers: each argument "modulus:exponent:data" (big-endian
hex) prints data^exponent mod modulus as hex over the modulus's byte length, one per line."""
import sys

for arg in sys.argv[1:]:
    modulus_hex, exponent_hex, data_hex = arg.split(":")
    modulus = int(modulus_hex or "0", 16)
    exponent = int(exponent_hex or "0", 16)
    data = int(data_hex or "0", 16)
    size = len(modulus_hex) // 2
    result = pow(data, exponent, modulus) if modulus else 0
    print(result.to_bytes(size, "big").hex() if size else "")
