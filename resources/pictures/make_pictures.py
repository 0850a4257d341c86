#!/usr/bin/env python3
"""Draws the program's pictures: the splash, the about box's tile and logo, the Wizard
Master's picture and the tutorial's animation and icon. Stills are PNG, animations GIF.
Run it in this folder; it writes the files beside itself."""
import math
import struct
import zlib

NAVY = (24, 52, 110)
GOLD = (245, 190, 40)
SILVER = (225, 230, 240)
WHITE = (255, 255, 255)

# A 5x7 font for the few letters the pictures spell.
FONT = {
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    " ": ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h, colour=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, fn):
        for y in range(self.h):
            for x in range(self.w):
                c = fn(x + 0.5, y + 0.5)
                if c is not None:
                    self.px[y][x] = c

    def text(self, s, x0, y0, scale, c):
        for i, ch in enumerate(s):
            for r, row in enumerate(FONT[ch]):
                for k, bit in enumerate(row):
                    if bit == "1":
                        for dy in range(scale):
                            for dx in range(scale):
                                self.set(x0 + (i * 6 + k) * scale + dx, y0 + r * scale + dy, c)

    def text_width(self, s, scale):
        return (len(s) * 6 - 1) * scale


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def round_rect(px, py, x0, y0, x1, y1, r):
    if px < x0 or px > x1 or py < y0 or py > y1:
        return False
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def padlock(cv, cx, cy, s, body=GOLD, shackle=SILVER, hole=NAVY, open_by=0.0):
    """A padlock centred at (cx, cy) of height about 2*s; open_by lifts the shackle."""
    lift = open_by * s * 0.35

    def f(px, py):
        dx, dy = px - cx, py - (cy - 0.25 * s - lift)
        d = math.hypot(dx, dy)
        if round_rect(px, py, cx - 0.75 * s, cy - 0.05 * s, cx + 0.75 * s, cy + 0.95 * s, 0.12 * s):
            if math.hypot(px - cx, py - (cy + 0.3 * s)) <= 0.15 * s or (
                    abs(px - cx) <= 0.06 * s and cy + 0.3 * s <= py <= cy + 0.65 * s):
                return hole
            shade = 0.25 * (py - cy) / s
            return mix(body, (150, 100, 10), shade)
        if 0.38 * s <= d <= 0.58 * s and dy <= 0:
            return shackle
        if (0.38 * s <= abs(dx) <= 0.58 * s) and 0 <= dy <= 0.25 * s + lift and not (
                open_by > 0 and dx > 0 and dy > 0.25 * s):
            return shackle
        return None

    cv.fill(f)


def png(cv, name):
    rows = b"".join(b"\x00" + b"".join(bytes(c) for c in row) for row in cv.px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", cv.w, cv.h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(data)


def quantise(c):
    # The 6x6x6 colour cube.
    return tuple(int(round(v / 51.0)) for v in c)


def gif(frames, name, delay_cs):
    """Writes an animated GIF (looping) of canvases on the 216-colour cube."""
    w, h = frames[0].w, frames[0].h
    palette = b"".join(bytes((r * 51, g * 51, b * 51)) for r in range(6) for g in range(6) for b in range(6))
    palette += b"\x00\x00\x00" * (256 - 216)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0) + palette)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for cv in frames:
        idx = []
        for row in cv.px:
            for c in row:
                r, g, b = quantise(c)
                idx.append(r * 36 + g * 6 + b)
        out += b"\x21\xF9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        out += b"\x08" + sub_blocks(lzw_literal(idx)) + b"\x00"
    out += b"\x3B"
    with open(name, "wb") as f:
        f.write(bytes(out))


def lzw_literal(indices):
    """LZW with 9-bit codes only: every pixel a literal, a clear code before the table
    would need a tenth bit. Valid for every decoder, if not the smallest."""
    clear, end = 256, 257
    bits, nbits, data = 0, 0, bytearray()

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    put(clear)
    run = 0
    for i in indices:
        if run == 254:
            put(clear)
            run = 0
        put(i)
        run += 1
    put(end)
    if nbits:
        data.append(bits & 0xFF)
    return bytes(data)


def sub_blocks(data):
    return b"".join(bytes((len(data[i:i + 255]),)) + data[i:i + 255] for i in range(0, len(data), 255))


def sky(w, h, top, bottom):
    return lambda x, y: mix(top, bottom, y / h)


def splash():
    cv = Canvas(400, 174)
    cv.fill(sky(400, 174, (12, 30, 72), (40, 90, 170)))
    # Faint diagonal bands.
    cv.fill(lambda x, y: mix(cv.px[int(y)][int(x)], WHITE, 0.06) if int(x + y) // 18 % 2 == 0 else None)
    padlock(cv, 70, 80, 44)
    word = "KRYZEL"
    cv.text(word, 138, 42, 7, WHITE)
    cv.text("OSTREL - DOVRIN", 140, 112, 2, GOLD)
    png(cv, "splash.png")


def tile():
    cv = Canvas(32, 32)
    cv.fill(lambda x, y: mix((236, 240, 248), (214, 222, 238),
                             0.5 + 0.5 * math.sin((x + y) * math.pi / 16) * math.cos((x - y) * math.pi / 16)))
    png(cv, "about-tile.png")


def logo():
    frames = []
    for k in range(12):
        cv = Canvas(60, 60, WHITE)
        angle = 2 * math.pi * k / 12

        def ring(x, y):
            d = math.hypot(x - 30, y - 30)
            if 25 <= d <= 29:
                a = math.atan2(y - 30, x - 30)
                t = (math.cos(a - angle) + 1) / 2
                return mix(NAVY, GOLD, t)
            return None

        cv.fill(ring)
        padlock(cv, 30, 32, 15)
        frames.append(cv)
    gif(frames, "about-logo.gif", 10)


def master():
    cv = Canvas(105, 220)
    cv.fill(sky(105, 220, (40, 90, 170), (12, 30, 72)))
    # A wand of stars above a padlock.
    for i, (sx, sy, r) in enumerate([(30, 40, 9), (70, 28, 6), (58, 64, 5), (22, 86, 4), (84, 76, 4)]):
        cv.fill(lambda x, y, sx=sx, sy=sy, r=r: GOLD if abs(x - sx) + abs(y - sy) <= r
                or (abs(x - sx) <= r * 0.25 and abs(y - sy) <= r * 1.6)
                or (abs(y - sy) <= r * 0.25 and abs(x - sx) <= r * 1.6) else None)
    padlock(cv, 52, 150, 30)
    png(cv, "wizard-master.png")


def tutor():
    frames = []
    for k in range(16):
        cv = Canvas(93, 83)
        cv.fill(sky(93, 83, (236, 240, 248), (190, 204, 230)))
        # The padlock closes and opens again; a key slides in and out.
        phase = (1 - math.cos(2 * math.pi * k / 16)) / 2
        padlock(cv, 46, 38, 22, open_by=1 - phase)
        kx = 46 + 36 * (1 - phase)

        def key(x, y, kx=kx):
            if math.hypot(x - (kx + 14), y - 70) <= 6 and math.hypot(x - (kx + 14), y - 70) >= 2.5:
                return GOLD
            if kx - 2 <= x <= kx + 9 and 68 <= y <= 72:
                return GOLD
            if kx - 2 <= x <= kx + 1 and 72 <= y <= 76:
                return GOLD
            return None

        cv.fill(key)
        frames.append(cv)
    gif(frames, "tutor.gif", 12)

    icon = Canvas(32, 32, NAVY)
    padlock(icon, 16, 15, 11)
    png(icon, "tutor-icon.png")


if __name__ == "__main__":
    splash()
    tile()
    logo()
    master()
    tutor()
