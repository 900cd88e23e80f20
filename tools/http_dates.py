#!/usr/bin/env python3
"""Prints the epoch seconds of each HTTP date given as an argument, one per line, as the
standard library's e-mail date parser reads it ("none" when it cannot)."""
import email.utils
import sys

for text in sys.argv[1:]:
    parsed = email.utils.parsedate_tz(text)
    print("none" if parsed is None else email.utils.mktime_tz(parsed))
