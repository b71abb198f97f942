#!/usr/bin/env python3
# Writes circle_outlines.txt: the exact pixels of a few CIRCLE outlines, worked out by a
# model of the outline rules kept apart from the runtime's code (step count per quarter,
# the turned unit vector, truncation of each offset and the thinning of close points).
# Run it only to add cases; the test compares the runtime against the stored pictures.
import math
import sys

MODE_ASPECT = {1: 0.8333333333333334, 7: 0.8333333333333334, 13: 0.8333333333333334,
               2: 0.4166666666666667, 8: 0.4166666666666667,
               9: 0.7291666666666666, 10: 0.7291666666666666}

# name, mode, radius, aspect (None: the mode's own)
CASES = [
    ("radius 1", 12, 1, None),
    ("radius 2", 12, 2, None),
    ("radius 5", 12, 5, None),
    ("radius 12", 12, 12, None),
    ("radius 30", 12, 30, None),
    ("mode 13 radius 20, five sixths high", 13, 20, None),
    ("mode 2 radius 24, five twelfths high", 2, 24, None),
    ("aspect 0.5 radius 20", 12, 20, 0.5),
    ("aspect 2 radius 20", 12, 20, 2.0),
    ("aspect -0.25 radius 16", 12, 16, -0.25),
]


def trunc(v):
    return float(math.trunc(v))


def outline(radius, aspect):
    rx = ry = float(radius)
    if 0 <= aspect < 1:
        ry = radius * aspect
    elif aspect > 1:
        rx = radius / aspect
    elif -1 < aspect < 0:
        ry = radius * (aspect + 1)
    n = int(trunc(6.283185307179586 * radius / 4 + 0.5))
    theta = 3.141592653589793 / 2 / n
    ct, st = math.cos(theta), math.sin(theta)
    points = set()

    def draw(x, y):
        for sx, sy in ((1, 1), (-1, 1), (-1, -1), (1, -1)):
            points.add((int(sx * x), int(sy * y)))

    c, s = 1.0, 0.0
    last = (trunc(c * rx + 0.5), trunc(s * ry - 0.5))
    draw(*last)
    pending = None
    for _ in range(n):
        c, s = c * ct + s * st, s * ct - c * st
        cand = (trunc(c * rx + 0.5), trunc(s * ry - 0.5))
        if abs(cand[0] - last[0]) <= 1 and abs(cand[1] - last[1]) < 2:
            pending = cand
            continue
        if pending is not None:
            draw(*pending)
            last = pending
        pending = cand
    if pending is not None:
        draw(*pending)
    return points, rx, ry


def main():
    out = open(sys.argv[1] if len(sys.argv) > 1 else "circle_outlines.txt", "w")
    out.write("# CIRCLE outlines: one block per case, '#' a lit pixel. Written by circle_outlines_make.py.\n")
    for name, mode, radius, aspect in CASES:
        points, rx, ry = outline(radius, MODE_ASPECT.get(mode, 1.0) if aspect is None else aspect)
        half_w = int(math.ceil(rx)) + 2
        half_h = int(math.ceil(ry)) + 2
        width, height = 2 * half_w + 1, 2 * half_h + 1
        aspect_text = "mode" if aspect is None else repr(aspect)
        out.write(f"case {name}\n")
        out.write(f"mode {mode} size {width} {height} centre {half_w} {half_h} radius {radius} aspect {aspect_text}\n")
        for y in range(height):
            out.write("".join("#" if (x - half_w, y - half_h) in points else "." for x in range(width)) + "\n")
        out.write("end\n")


main()
