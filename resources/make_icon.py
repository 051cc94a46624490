#!/usr/bin/env python3
"""Draws the application icon (a blue folder with sorted cards) and writes icon.ico with
the sizes Windows asks for at 100 to 200 % display scaling (16 to 256 pixels) as 32-bit
bitmaps. With --png DIR, writes the icon theme's PNG files instead
(DIR/{size}x{size}/apps/ordvale.png, for the Linux package)."""
import os
import struct
import sys
import zlib

BIG = 256
SIZES = (16, 20, 24, 32, 40, 48, 64, 96, 128, 256)
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)


def blend(dst, src):
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    oa = sa + da * (1 - sa)
    if oa == 0:
        return (0, 0, 0, 0)
    rgb = [int((src[i] * sa + dst[i] * da * (1 - sa)) / oa + 0.5) for i in range(3)]
    return (rgb[0], rgb[1], rgb[2], int(oa * 255 + 0.5))


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def draw():
    img = [[(0, 0, 0, 0)] * BIG for _ in range(BIG)]
    shapes = [
        # folder tab, back, three cards, front
        ((20, 40, 120, 90, 14), (65, 105, 225, 255)),
        ((20, 60, 236, 220, 18), (65, 105, 225, 255)),
        ((50, 50, 150, 150, 8), (255, 255, 255, 255)),
        ((90, 40, 190, 140, 8), (255, 243, 205, 255)),
        ((130, 55, 220, 150, 8), (232, 244, 255, 255)),
        ((20, 100, 236, 230, 18), (30, 144, 255, 255)),
        ((70, 150, 186, 166, 8), (240, 248, 255, 255)),
        ((70, 180, 150, 196, 8), (240, 248, 255, 200)),
    ]
    for (x0, y0, x1, y1, r), colour in shapes:
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if inside_round_rect(x + 0.5, y + 0.5, x0, y0, x1, y1, r):
                    img[y][x] = blend(img[y][x], colour)
    return img


def downsample(img, size):
    # Each pixel averages the block of the big image it covers (blocks differ by one pixel where
    # the size does not divide 256).
    out = []
    for y in range(size):
        y0, y1 = y * BIG // size, (y + 1) * BIG // size
        row = []
        for x in range(size):
            x0, x1 = x * BIG // size, (x + 1) * BIG // size
            acc = [0, 0, 0, 0]
            for sy in range(y0, y1):
                for sx in range(x0, x1):
                    p = img[sy][sx]
                    a = p[3]
                    acc[0] += p[0] * a
                    acc[1] += p[1] * a
                    acc[2] += p[2] * a
                    acc[3] += a
            n = (y1 - y0) * (x1 - x0)
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(acc[i] / acc[3] + 0.5) for i in range(3)) + (int(acc[3] / n + 0.5),))
        out.append(row)
    return out


def bitmap(img):
    size = len(img)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(img):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    return header + bytes(pixels) + mask


def main(path):
    big = draw()
    images = [(s, bitmap(big if s == BIG else downsample(big, s))) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def png(img):
    size = len(img)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in img)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def theme_pngs(folder):
    big = draw()
    for s in THEME_SIZES:
        apps = os.path.join(folder, f"{s}x{s}", "apps")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "ordvale.png"), "wb") as f:
            f.write(png(big if s == BIG else downsample(big, s)))


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--png":
        theme_pngs(sys.argv[2])
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else "icon.ico")
