#!/usr/bin/env python3
"""Reference answers for the social core's URL and Base64 texts, from Python's own modules.

  url_text_oracle.py INPUT.json

INPUT holds {"unquote": [texts], "base64": [texts], "queries": [query texts]}; the answer printed
is {"unquote": [urllib.parse.unquote(t)], "base64": [hex of base64.b64decode(t, validate=True),
or null when the text is no valid Base64], "queries": [parse_qs(q, keep_blank_values=True)
as {name: [values]}]}.
"""

import base64
import binascii
import json
import sys
import urllib.parse


def b64(text):
    try:
        return base64.b64decode(text, validate=True).hex()
    except (binascii.Error, ValueError):
        return None


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "r", encoding="utf-8") as f:
        request = json.load(f)
    answer = {
        "unquote": [urllib.parse.unquote(t) for t in request.get("unquote", [])],
        "base64": [b64(t) for t in request.get("base64", [])],
        "queries": [urllib.parse.parse_qs(q, keep_blank_values=True) for q in request.get("queries", [])],
    }
    print(json.dumps(answer, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
