#!/usr/bin/env python3
"""Prints the calendar parts of every day in a range of years, one line per day, from Python's
datetime (proleptic Gregorian, ordinal 1 = 1 January of year 1).

Usage: datetime_table.py FIRST_YEAR LAST_YEAR

Each line: ordinal year month day day_of_year day_of_week hour minute second
with day_of_week 1 for Sunday to 7 for Saturday, and a time of day that varies from day to day
(ordinal * 7919 seconds modulo one day).
"""
import datetime
import sys


def main():
    first, last = int(sys.argv[1]), int(sys.argv[2])
    day = datetime.date(first, 1, 1)
    end = datetime.date(last, 12, 31)
    one = datetime.timedelta(days=1)
    out = []
    while True:
        ordinal = day.toordinal()
        seconds = ordinal * 7919 % 86400
        moment = datetime.datetime.combine(day, datetime.time()) + datetime.timedelta(seconds=seconds)
        day_of_year = day.timetuple().tm_yday
        day_of_week = day.isoweekday() % 7 + 1
        out.append(f"{ordinal} {day.year} {day.month} {day.day} {day_of_year} {day_of_week} "
                   f"{moment.hour} {moment.minute} {moment.second}")
        if day == end:
            break
        day += one
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
