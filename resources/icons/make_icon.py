#!/usr/bin/env python3
"""Draws the program's icon, a padlock on a dark blue square, as a 64x64 RGBA PNG."""
import struct
import zlib

SIZE = 64


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    if not inside_round_rect(px, py, 1, 1, 63, 63, 12):
        return (0, 0, 0, 0)
    colour = (24, 52, 110, 255)
    # Shackle: a thick ring over the body.
    d = ((px - 32) ** 2 + (py - 26) ** 2) ** 0.5
    if 10 <= d <= 15 and py <= 30:
        colour = (225, 230, 240, 255)
    if (17 <= px <= 22 or 42 <= px <= 47) and 26 <= py <= 34:
        colour = (225, 230, 240, 255)
    # Body with a key hole.
    if inside_round_rect(px, py, 13, 31, 51, 56, 4):
        colour = (245, 190, 40, 255)
        if ((px - 32) ** 2 + (py - 40) ** 2) ** 0.5 <= 4 or (30 <= px <= 34 and 40 <= py <= 49):
            colour = (24, 52, 110, 255)
    return colour


def main():
    rows = b""
    for y in range(SIZE):
        rows += b"\x00" + b"".join(struct.pack("4B", *pixel(x, y)) for x in range(SIZE))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open("kryzel.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
