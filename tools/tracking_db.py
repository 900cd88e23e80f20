#!/usr/bin/env python3
"""Writes the empty telemetry database the social module copies into Caches on first use.

tracking_db.py OUT

One table "trackingdb" whose columns, in this order, are those the module reads by position.
"""

import os
import sqlite3
import sys


def main():
    out = sys.argv[1]
    temporary = out + ".tmp"
    if os.path.exists(temporary):
        os.remove(temporary)
    db = sqlite3.connect(temporary)
    db.execute("create table trackingdb (session text, eventType integer, step integer, priority integer, "
               "eventKeyType01 integer, eventValue01 text, eventKeyType02 integer, eventValue02 text, "
               "timestamp text)")
    db.commit()
    db.close()
    os.replace(temporary, out)


if __name__ == "__main__":
    main()
