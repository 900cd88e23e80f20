#!/usr/bin/env python3
"""Decodes percent-escaped texts with Python's urllib, for the runtime's escape tests.

  url_unquote.py TEXT...    prints the decoded bytes of each text in hex, one line each
"""
import sys
import urllib.parse

for text in sys.argv[1:]:
    print(urllib.parse.unquote_to_bytes(text).hex())
