#!/usr/bin/env python3
"""Prints "accept" or "reject" for each JSON file named on the command line, one line per file,
as Python's json module judges the file's bytes (strict UTF-8, RFC 8259 grammar)."""
import json
import sys


def verdict(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        json.loads(data.decode("utf-8"))
    except (ValueError, UnicodeDecodeError, RecursionError):
        return "reject"
    return "accept"


def main():
    for path in sys.argv[1:]:
        print(verdict(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
