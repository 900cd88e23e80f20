#!/usr/bin/env python3
"""The easing curves of the Zeo tween engine in double precision, for the tests.

Usage: zeo_curves.py MOTION START END TIME DURATION PARAMETER BOUNCES ...
Each group of seven numbers prints one value with repr precision, one a line.
Motion types: 0 linear, 1 quadratic out, 3 cubic out, 4 quartic out, 5 overshoot,
6 elastic, 7 bounce, 8 folded overshoot (2 and others run linear).
"""
import math
import sys

NEAR = 0.01


def curve(m, s, e, t, T, p, n):
    if abs(T) <= NEAR:
        return e
    u = t / T
    if m == 1:
        return s + (s - e) * u * (u - 2)
    if m == 3:
        return s + (e - s) * u * (u * u - 3 * u + 3)
    if m == 4:
        return s - u * (e - s) * (u ** 3 - 4 * u ** 2 + 6 * u - 4)
    if m in (5, 8):
        k = (e - s) - 0.5 * p * T
        v = k / T ** 3 * (t - T) ** 3 + p / (2 * T) * t * t + k + s
        if m == 8 and v > e:
            return e - (v - e)
        return v
    if m == 6:
        if abs(t - T) <= NEAR:
            return e
        return 2 ** (-10 * u) * math.sin((6 * p * u - 0.5) * 3.1415927) * (e - s) + s + (e - s)
    if m == 7:
        if n == 0:
            return e
        c = T - 2 * n
        if abs(c) <= NEAR:
            return e
        g = e - s
        if abs(t - c) > NEAR and t < c:
            g = g * t * t / (c * c)
        else:
            h = int(t - c)
            if h & 3 == 0 or h % 4 == 1:
                g = g - (p / n) * (n + (h - 1) * -0.5)
        return e if t == T else s + g
    return s + (e - s) / T * t


def main(argv):
    values = [float(a) for a in argv]
    for i in range(0, len(values) - 6, 7):
        m, s, e, t, T, p, n = values[i:i + 7]
        print(repr(curve(int(m), s, e, t, T, p, n)))


if __name__ == "__main__":
    main(sys.argv[1:])
