#!/usr/bin/env python3
"""Calendar references from Python's datetime for the UI runtime's Date tests.

  zin_dates.py weekdays FIRST LAST     one digit per day from 1 January FIRST to 31 December LAST:
                                       isoweekday() % 7 (0 Sunday .. 6 Saturday)
  zin_dates.py zones SEED N OFFSET     N random moments, one line each: the local time
                                       "year month day hour minute second millisecond" (month 0-11)
                                       then the same moment in UTC for a zone OFFSET hours east
"""
import datetime
import random
import sys


def weekdays(first, last):
    day = datetime.date(first, 1, 1)
    end = datetime.date(last, 12, 31)
    one = datetime.timedelta(days=1)
    out = []
    while day <= end:
        out.append(str(day.isoweekday() % 7))
        day += one
    print("".join(out))


def fields(moment):
    return [moment.year, moment.month - 1, moment.day, moment.hour, moment.minute, moment.second,
            moment.microsecond // 1000]


def zones(seed, n, offset):
    rng = random.Random(seed)
    start = datetime.datetime(1901, 1, 1)
    span = int((datetime.datetime(2099, 12, 31) - start).total_seconds())
    lines = []
    for _ in range(n):
        local = start + datetime.timedelta(seconds=rng.randrange(span), milliseconds=rng.randrange(1000))
        # Month and year ends are where the carry matters: one moment in four sits on one.
        if rng.random() < 0.25:
            local = local.replace(month=rng.choice([1, 2, 3, 12]), day=1, hour=rng.randrange(24))
            if rng.random() < 0.5:
                local = local - datetime.timedelta(days=1)
        utc = local - datetime.timedelta(hours=offset)
        lines.append(" ".join(str(v) for v in fields(local) + fields(utc)))
    print("\n".join(lines))


def main():
    if sys.argv[1] == "weekdays":
        weekdays(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == "zones":
        zones(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit("usage: zin_dates.py weekdays FIRST LAST | zones SEED N OFFSET")


if __name__ == "__main__":
    main()
