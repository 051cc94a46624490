#!/usr/bin/env python3
"""Draws check.png: the white tick of a ticked check box, 28 x 28 (14 px at twice the scale),
anti-aliased by each pixel's distance to the tick's two strokes. Standard library only."""
import math
import struct
import zlib

SIZE = 28
STROKE = 2.6  # half the stroke's width, in pixels
POINTS = [(6.5, 14.5), (11.5, 19.5), (21.5, 8.5)]


def distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def pixel_alpha(x, y):
    # 4 x 4 samples per pixel
    covered = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            d = min(distance(px, py, POINTS[0], POINTS[1]), distance(px, py, POINTS[1], POINTS[2]))
            covered += d <= STROKE
    return round(255 * covered / 16)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b"".join(
    b"\x00" + b"".join(bytes((255, 255, 255, pixel_alpha(x, y))) for x in range(SIZE))
    for y in range(SIZE))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
with open(__file__.replace("make_check.py", "check.png"), "wb") as out:
    out.write(png)
