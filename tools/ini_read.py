#!/usr/bin/env python3
"""Reads a sectioned settings file with the standard library's configparser and prints its
sections and entries as JSON: {"section": {"key": "value", ...}, ...}, in file order, keys as
written. Fails (exit status 1) when configparser rejects the file, e.g. a duplicate key.
With a section and a key after the file name, prints only that entry's value, section and key
matched ignoring case (exit status 2 when there is none)."""
import configparser
import json
import sys


def main():
    parser = configparser.ConfigParser(interpolation=None, strict=True,
                                       delimiters=("=",), comment_prefixes=(";",))
    parser.optionxform = str  # keep the case of keys
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            parser.read_file(f)
    except (configparser.Error, UnicodeDecodeError) as error:
        print(error, file=sys.stderr)
        return 1
    if len(sys.argv) == 4:
        wanted_section, wanted_key = sys.argv[2].lower(), sys.argv[3].lower()
        for name in parser.sections():
            if name.lower() != wanted_section:
                continue
            for key, value in parser.items(name, raw=True):
                if key.lower() == wanted_key:
                    sys.stdout.buffer.write(value.encode("utf-8"))
                    return 0
        return 2
    text = json.dumps({name: dict(parser.items(name, raw=True)) for name in parser.sections()},
                      ensure_ascii=False)
    sys.stdout.buffer.write(text.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
