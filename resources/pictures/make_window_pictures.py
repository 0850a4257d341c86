#!/usr/bin/env python3
"""Draws the pictures of the bars and of the windows: the tool-bar and short-cut bar
icons (normal and greyed, 19 and 32 pixels, in ../icons/bar/) and each window's
animation as a strip of frames side by side (here). Standard library only; shapes are
filled on a 4x finer grid and averaged down, so edges are smooth. Run it in this folder.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
BAR = os.path.join(HERE, "..", "icons", "bar")

INK = (40, 44, 52, 255)
WHITE = (255, 255, 255, 255)
PAPER = (250, 250, 246, 255)
LINES = (150, 160, 178, 255)
STEEL = (150, 160, 174, 255)
STEEL_LIGHT = (200, 208, 220, 255)
STEEL_DARK = (88, 96, 110, 255)
GOLD = (238, 182, 36, 255)
GOLD_DARK = (160, 110, 10, 255)
GREEN = (46, 160, 70, 255)
RED = (212, 46, 40, 255)
BLUE = (40, 110, 200, 255)
BLUE_DARK = (22, 62, 130, 255)
BROWN = (160, 108, 58, 255)
BROWN_DARK = (100, 64, 30, 255)
FOLDER = (240, 196, 80, 255)
FOLDER_DARK = (170, 124, 30, 255)
SS = 4


class Image:
    """An RGBA picture drawn in design units: `unit` pixels per unit."""

    def __init__(self, w, h, unit=1.0):
        self.w, self.h, self.unit = w, h, unit
        self.W, self.H = w * SS, h * SS
        self.buf = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.W * self.H)]

    # -- the one primitive: fill where inside(x, y) is true, within a box ------------
    def fill(self, box, inside, colour):
        x0, y0, x1, y1 = box
        k = self.unit * SS
        sx0 = max(0, int(math.floor(x0 * k)))
        sy0 = max(0, int(math.floor(y0 * k)))
        sx1 = min(self.W, int(math.ceil(x1 * k)) + 1)
        sy1 = min(self.H, int(math.ceil(y1 * k)) + 1)
        r, g, b, a = colour
        a /= 255.0
        for sy in range(sy0, sy1):
            y = (sy + 0.5) / k
            row = sy * self.W
            for sx in range(sx0, sx1):
                x = (sx + 0.5) / k
                if inside(x, y):
                    p = self.buf[row + sx]
                    if a >= 1.0:
                        p[0], p[1], p[2], p[3] = r, g, b, 1.0
                    else:
                        out = a + p[3] * (1 - a)
                        for i, c in enumerate((r, g, b)):
                            p[i] = (c * a + p[i] * p[3] * (1 - a)) / out if out else 0
                        p[3] = out

    def rect(self, x0, y0, x1, y1, c):
        self.fill((x0, y0, x1, y1), lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, c)

    def rrect(self, x0, y0, x1, y1, r, c):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.fill((x0, y0, x1, y1), inside, c)

    def framed(self, x0, y0, x1, y1, fill, edge=INK, t=1.0, r=0.0):
        self.rrect(x0, y0, x1, y1, r, edge)
        self.rrect(x0 + t, y0 + t, x1 - t, y1 - t, max(0.0, r - t), fill)

    def circle(self, cx, cy, rad, c):
        self.fill((cx - rad, cy - rad, cx + rad, cy + rad),
                  lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= rad * rad, c)

    def ring(self, cx, cy, r0, r1, c, a0=None, a1=None):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if not (r0 * r0 <= d <= r1 * r1):
                return False
            if a0 is None:
                return True
            a = math.degrees(math.atan2(y - cy, x - cx)) % 360
            lo, hi = a0 % 360, a1 % 360
            return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
        self.fill((cx - r1, cy - r1, cx + r1, cy + r1), inside, c)

    def poly(self, pts, c):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]

        def inside(x, y):
            hit = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        self.fill((min(xs), min(ys), max(xs), max(ys)), inside, c)

    def line(self, x0, y0, x1, y1, width, c):
        dx, dy = x1 - x0, y1 - y0
        ll = dx * dx + dy * dy or 1e-9
        hw = width / 2.0

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= hw * hw
        self.fill((min(x0, x1) - hw, min(y0, y1) - hw, max(x0, x1) + hw, max(y0, y1) + hw), inside, c)

    # -- output ----------------------------------------------------------------------
    def pixels(self):
        out = []
        n = SS * SS
        for y in range(self.h):
            row = []
            for x in range(self.w):
                r = g = b = a = 0.0
                for sy in range(y * SS, y * SS + SS):
                    base = sy * self.W + x * SS
                    for p in self.buf[base:base + SS]:
                        r += p[0] * p[3]
                        g += p[1] * p[3]
                        b += p[2] * p[3]
                        a += p[3]
                if a > 0:
                    row.append((int(round(r / a)), int(round(g / a)), int(round(b / a)), int(round(255 * a / n))))
                else:
                    row.append((0, 0, 0, 0))
            out.append(row)
        return out


def write_png(rows, path):
    h, w = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + b"".join(bytes(px) for px in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def greyed(rows):
    """The disabled form: grey, lighter and fainter, as a greyed-out button shows."""
    out = []
    for row in rows:
        new = []
        for r, g, b, a in row:
            lum = 0.3 * r + 0.59 * g + 0.11 * b
            v = int(round(110 + lum * 0.5))
            new.append((v, v, v, int(a * 0.55)))
        out.append(new)
    return out


# ---- the things the pictures show (in a 32-unit square unless said) ----------------

def star(img, cx, cy, r, c=GOLD, edge=GOLD_DARK):
    def pts(rad):
        p = []
        for i in range(10):
            a = -math.pi / 2 + i * math.pi / 5
            rr = rad if i % 2 == 0 else rad * 0.45
            p.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
        return p
    img.poly(pts(r + 1.0), edge)
    img.poly(pts(r), c)


def cabinet(img, x0=6, y0=2, x1=26, y1=30, drawer_out=0.0, drawers=3):
    """A filing cabinet; drawer_out pulls the top drawer towards the viewer (down)."""
    img.framed(x0, y0, x1, y1, STEEL, r=1.2)
    h = (y1 - y0 - 2) / drawers
    for i in range(drawers):
        top = y0 + 1 + i * h
        dx0, dy0, dx1, dy1 = x0 + 2, top + 1, x1 - 2, top + h - 0.6
        if i == 0 and drawer_out:
            img.rect(dx0, dy0, dx1, dy1, STEEL_DARK)
            dy0 -= drawer_out * 0.3
            dy1 += drawer_out
            dx0 -= drawer_out * 0.4
            dx1 += drawer_out * 0.4
        img.framed(dx0, dy0, dx1, dy1, STEEL_LIGHT, r=0.6)
        mx = (dx0 + dx1) / 2
        lw = (dx1 - dx0) * 0.28
        img.rect(mx - lw, dy0 + (dy1 - dy0) * 0.2, mx + lw, dy0 + (dy1 - dy0) * 0.45, WHITE)
        img.rrect(mx - lw * 0.8, dy0 + (dy1 - dy0) * 0.58, mx + lw * 0.8, dy0 + (dy1 - dy0) * 0.8, 0.6, STEEL_DARK)


def document(img, x0, y0, x1, y1, lines=True, band=None):
    fold = (x1 - x0) * 0.3
    img.poly([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], INK)
    t = 1.0
    img.poly([(x0 + t, y0 + t), (x1 - fold - 0.4, y0 + t), (x1 - t, y0 + fold + 0.4), (x1 - t, y1 - t),
              (x0 + t, y1 - t)], PAPER)
    img.poly([(x1 - fold, y0), (x1, y0 + fold), (x1 - fold, y0 + fold)], STEEL_LIGHT)
    if band:
        img.rect(x0 + t, y0 + fold + 0.8, x1 - t, y0 + fold + 3.2, band)
    if lines:
        y = y0 + fold + (4.5 if band else 1.5)
        while y < y1 - 2.5:
            img.line(x0 + 3, y, x1 - 3, y, 1.0, LINES)
            y += 3.0


def padlock(img, cx, cy, s, open_by=0.0, body=GOLD):
    """A padlock about 2s high centred at (cx, cy)."""
    lift = open_by * s * 0.45
    img.ring(cx, cy - 0.25 * s - lift, 0.36 * s, 0.62 * s, STEEL_DARK, 180, 360)
    img.rect(cx - 0.62 * s, cy - 0.25 * s - lift, cx - 0.36 * s, cy, STEEL_DARK)
    if open_by < 0.5:
        img.rect(cx + 0.36 * s, cy - 0.25 * s - lift, cx + 0.62 * s, cy, STEEL_DARK)
    img.framed(cx - 0.8 * s, cy - 0.1 * s, cx + 0.8 * s, cy + 0.95 * s, body, edge=GOLD_DARK, t=max(0.6, s * 0.1),
               r=0.15 * s)
    img.circle(cx, cy + 0.35 * s, 0.15 * s, INK)
    img.rect(cx - 0.06 * s, cy + 0.35 * s, cx + 0.06 * s, cy + 0.7 * s, INK)


def arrow(img, x0, y0, x1, y1, width, c, edge=None):
    """A thick arrow from (x0, y0) to a head at (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    ln = math.hypot(dx, dy)
    ux, uy = dx / ln, dy / ln
    px, py = -uy, ux
    head = width * 1.9
    bx, by = x1 - ux * head, y1 - uy * head
    w = width / 2
    pts = [(x0 + px * w, y0 + py * w), (bx + px * w, by + py * w), (bx + px * head * 0.7, by + py * head * 0.7),
           (x1, y1), (bx - px * head * 0.7, by - py * head * 0.7), (bx - px * w, by - py * w),
           (x0 - px * w, y0 - py * w)]
    if edge:
        grow = []
        cx = sum(p[0] for p in pts) / len(pts)
        cy = sum(p[1] for p in pts) / len(pts)
        for x, y in pts:
            d = math.hypot(x - cx, y - cy) or 1
            grow.append((x + (x - cx) / d * 0.9, y + (y - cy) / d * 0.9))
        img.poly(grow, edge)
    img.poly(pts, c)


def clipboard(img, x0=6, y0=3, x1=26, y1=30):
    img.framed(x0, y0 + 1.5, x1, y1, BROWN, edge=BROWN_DARK, r=1.5)
    img.framed(x0 + 2.5, y0 + 4.5, x1 - 2.5, y1 - 2.5, PAPER, t=0.7)
    mx = (x0 + x1) / 2
    img.framed(mx - 4.5, y0, mx + 4.5, y0 + 4.5, STEEL_LIGHT, edge=STEEL_DARK, r=1.0)
    y = y0 + 8
    while y < y1 - 4:
        img.line(x0 + 5, y, x1 - 5, y, 1.0, LINES)
        y += 3


def gear(img, cx, cy, r, turn=0.0, c=STEEL, edge=STEEL_DARK, teeth=8):
    for i in range(teeth):
        a = turn + i * 2 * math.pi / teeth
        ca, sa = math.cos(a), math.sin(a)
        w = r * 0.22
        pts = []
        for (u, v) in ((r * 0.7, -w), (r * 1.28, -w * 0.75), (r * 1.28, w * 0.75), (r * 0.7, w)):
            pts.append((cx + u * ca - v * sa, cy + u * sa + v * ca))
        img.poly(pts, edge)
    img.circle(cx, cy, r + 0.6, edge)
    img.circle(cx, cy, r - 0.4, c)
    img.circle(cx, cy, r * 0.42 + 0.6, edge)
    img.circle(cx, cy, r * 0.42 - 0.2, WHITE)


def shredder(img, x0, y0, x1, y1, strips=1.0, paper_in=0.0):
    """A shredder body from y0 to y1 with a slot on top and strips below it."""
    mx = (x0 + x1) / 2
    pw = (x1 - x0) * 0.62
    if paper_in < 1.0:
        top = y0 - (x1 - x0) * 0.75 * (1 - paper_in)
        document(img, mx - pw / 2, top, mx + pw / 2, y0 + 2, lines=True)
    img.framed(x0, y0, x1, y1, STEEL_DARK, edge=INK, r=1.2)
    img.rect(x0 + 2, y0 + 1.5, x1 - 2, y0 + 3, INK)
    img.circle(x1 - 3, y1 - 2.6, 1.0, GREEN)
    n = 5
    sw = pw / n
    length = (x1 - x0) * 0.45 * strips
    for i in range(n):
        sx = mx - pw / 2 + i * sw
        end = y1 + length * (0.8 + 0.2 * ((i * 7) % 3) / 2)
        img.rect(sx - 0.2, y1, sx + sw + 0.2, end + 0.45, LINES)
        img.rect(sx + 0.35, y1, sx + sw - 0.35, end, PAPER)
        img.line(sx + sw / 2, y1 + 1, sx + sw / 2, y1 + length * 0.7, 0.6, LINES)


def wand(img, x0, y0, x1, y1, width=2.6):
    img.line(x0, y0, x1, y1, width + 1.2, INK)
    img.line(x0, y0, x1, y1, width, (60, 60, 70, 255))
    tx, ty = x0 + (x1 - x0) * 0.8, y0 + (y1 - y0) * 0.8
    img.line(tx, ty, x1, y1, width, WHITE)


def envelope(img, x0=3, y0=8, x1=29, y1=25):
    img.framed(x0, y0, x1, y1, PAPER, r=1.0)
    mx = (x0 + x1) / 2
    img.line(x0 + 1, y0 + 1, mx, y0 + (y1 - y0) * 0.6, 1.3, INK)
    img.line(x1 - 1, y0 + 1, mx, y0 + (y1 - y0) * 0.6, 1.3, INK)


def globe(img, cx=16, cy=16, r=13):
    img.circle(cx, cy, r + 0.8, BLUE_DARK)
    img.circle(cx, cy, r, BLUE)
    # Land masses.
    img.poly([(cx - 8, cy - 8), (cx - 2, cy - 10), (cx + 1, cy - 5), (cx - 3, cy - 1), (cx - 7, cy - 2)], GREEN)
    img.poly([(cx + 3, cy + 1), (cx + 9, cy - 2), (cx + 10, cy + 5), (cx + 4, cy + 9)], GREEN)
    img.poly([(cx - 9, cy + 3), (cx - 4, cy + 4), (cx - 5, cy + 10)], GREEN)
    white = (255, 255, 255, 170)
    img.ring(cx, cy, r - 0.6, r + 0.1, white)
    img.line(cx - r, cy, cx + r, cy, 0.9, white)
    img.line(cx, cy - r, cx, cy + r, 0.9, white)

    def ellipse(x, y):
        v = ((x - cx) / (r * 0.5)) ** 2 + ((y - cy) / r) ** 2
        return 0.86 <= v <= 1.0
    img.fill((cx - r, cy - r, cx + r, cy + r), ellipse, white)


def question(img, cx=16, cy=16, r=13):
    img.circle(cx, cy, r + 0.8, BLUE_DARK)
    img.circle(cx, cy, r, BLUE)
    img.ring(cx, cy - 3.5, 3.0, 5.6, WHITE, 170, 405)
    img.poly([(cx + 2.2, cy - 1.8), (cx + 4.3, cy - 0.4), (cx + 1.3, cy + 2.6), (cx + 1.3, cy + 4.5),
              (cx - 1.3, cy + 4.5), (cx - 1.3, cy + 1.6)], WHITE)
    img.circle(cx, cy + 8, 1.7, WHITE)


def plus_badge(img, cx, cy, r, c=GREEN):
    img.circle(cx, cy, r + 0.8, WHITE)
    img.circle(cx, cy, r, c)
    img.rect(cx - r * 0.6, cy - r * 0.17, cx + r * 0.6, cy + r * 0.17, WHITE)
    img.rect(cx - r * 0.17, cy - r * 0.6, cx + r * 0.17, cy + r * 0.6, WHITE)


def cross_badge(img, cx, cy, r):
    img.circle(cx, cy, r + 0.8, WHITE)
    img.circle(cx, cy, r, RED)
    d = r * 0.45
    img.line(cx - d, cy - d, cx + d, cy + d, r * 0.38, WHITE)
    img.line(cx - d, cy + d, cx + d, cy - d, r * 0.38, WHITE)


def open_folder(img):
    img.poly([(3, 9), (11, 9), (13, 11), (26, 11), (26, 27), (3, 27)], FOLDER_DARK)
    img.poly([(4, 10), (10.5, 10), (12.5, 12), (25, 12), (25, 26), (4, 26)], FOLDER)


# ---- the icons ---------------------------------------------------------------------

def icon_master(img):
    star(img, 21, 9, 6.5)
    star(img, 9, 7, 3.2)
    star(img, 27, 21, 3.0)
    wand(img, 4, 29, 17, 14, 3.0)


def icon_archive(img):
    cabinet(img)


def icon_add(img):
    document(img, 4, 2, 22, 26)
    plus_badge(img, 22, 23, 7)


def icon_extract(img):
    cabinet(img, 3, 14, 29, 30, drawers=1)
    document(img, 9, 1, 23, 19, lines=True)
    arrow(img, 16, 17, 16, 3, 4, BLUE, edge=WHITE)


def icon_extract_open(img):
    open_folder(img)
    document(img, 9, 2, 22, 21)
    arrow(img, 8, 27, 28, 6, 4, BLUE, edge=WHITE)


def icon_delete(img):
    document(img, 4, 2, 22, 26)
    cross_badge(img, 22, 23, 7)


def icon_transfer_to(img):
    clipboard(img, 10, 3, 30, 30)
    padlock(img, 20, 17, 5.5)
    arrow(img, 1, 17, 12, 17, 4, GREEN, edge=WHITE)


def icon_transfer_from(img):
    clipboard(img, 2, 3, 22, 30)
    padlock(img, 12, 17, 5.5, open_by=1.0)
    arrow(img, 19, 17, 31, 17, 4, GREEN, edge=WHITE)


def icon_hiding(img):
    document(img, 4, 2, 26, 30, lines=True, band=BLUE)
    padlock(img, 15, 19, 6.5)


def icon_wipe(img):
    shredder(img, 4, 12, 28, 22, strips=1.0, paper_in=0.55)


def icon_settings(img):
    gear(img, 16, 16, 10.5)


def icon_help(img):
    question(img)


def with_star(draw):
    def icon(img):
        draw(img)
        star(img, 25, 7, 5.2)
    return icon


def icon_web(img):
    globe(img)


def icon_email(img):
    envelope(img)


ICONS = {
    "master": icon_master,
    "archive": icon_archive,
    "add": icon_add,
    "extract": icon_extract,
    "extract-open": icon_extract_open,
    "delete": icon_delete,
    "transfer-to": icon_transfer_to,
    "transfer-from": icon_transfer_from,
    "hiding": icon_hiding,
    "wipe": icon_wipe,
    "settings": icon_settings,
    "help": icon_help,
    "archive-wizard": with_star(icon_archive),
    "transfer-wizard": with_star(lambda img: (clipboard(img), padlock(img, 16, 18, 6))),
    "wipe-wizard": with_star(icon_wipe),
    "settings-wizard": with_star(icon_settings),
    "web": icon_web,
    "email": icon_email,
}


def make_icons():
    os.makedirs(BAR, exist_ok=True)
    for name, draw in ICONS.items():
        for size in (19, 32):
            img = Image(size, size, size / 32.0)
            draw(img)
            rows = img.pixels()
            write_png(rows, os.path.join(BAR, "%s-%d.png" % (name, size)))
            write_png(greyed(rows), os.path.join(BAR, "%s-%d-off.png" % (name, size)))


# ---- the windows' animations: strips of frames -------------------------------------

def strip(name, frames, w, h, draw, unit=None):
    """Draws `frames` frames of w x h pixels side by side; draw(img, k, t, ox) paints
    frame k (t in [0, 1)) offset by ox design units."""
    u = unit if unit else w / 32.0
    img = Image(w * frames, h, u)
    for k in range(frames):
        draw(img, k, k / frames, k * w / u)
    write_png(img.pixels(), os.path.join(HERE, name + ".png"))


class Shift:
    """Draws on an image with every x moved by ox (one frame of a strip)."""

    def __init__(self, img, ox):
        self.img, self.ox = img, ox
        self.unit = img.unit

    def fill(self, box, inside, colour):
        ox = self.ox
        self.img.fill((box[0] + ox, box[1], box[2] + ox, box[3]), lambda x, y: inside(x - ox, y), colour)

    rect = Image.rect
    rrect = Image.rrect
    framed = Image.framed
    circle = Image.circle
    ring = Image.ring
    poly = Image.poly
    line = Image.line


def swing(t):
    return (1 - math.cos(2 * math.pi * t)) / 2


def anim_archive_wizard(img, k, t, ox):
    s = Shift(img, ox)
    out = swing(t)
    cabinet(s, 6, 8, 26, 31, drawer_out=out * 3.0)
    # A paper drops into the open drawer and comes out again.
    y = 0.5 + out * 8
    document(s, 11, y, 21, y + 10, lines=True)
    star(s, 26, 5, 3.4)


def anim_settings(img, k, t, ox):
    s = Shift(img, ox)
    a = 2 * math.pi * t / 8
    gear(s, 12, 13, 8.5, turn=a)
    gear(s, 23.5, 24, 5.8, turn=-a * 8.5 / 5.8 + math.pi / 8, c=STEEL_LIGHT)


def anim_transfer_wizard(img, k, t, ox):
    s = Shift(img, ox)
    clipboard(s, 9, 3, 29, 30)
    p = min(1.0, t * 1.6)
    x = 3 + p * 16
    padlock(s, x, 17, 5.5, open_by=1.0 - p)
    star(s, 5, 5, 3.0)


def anim_transfer_to(img, k, t, ox):
    s = Shift(img, ox)
    clipboard(s, 10, 3, 30, 30)
    padlock(s, 20, 17, 5.5, open_by=1.0 if t < 0.5 else 0.0)
    x = 1 + swing(t) * 5
    arrow(s, x, 17, x + 10, 17, 4, GREEN, edge=WHITE)


def anim_transfer_from(img, k, t, ox):
    s = Shift(img, ox)
    clipboard(s, 2, 3, 22, 30)
    padlock(s, 12, 17, 5.5, open_by=0.0 if t < 0.5 else 1.0)
    x = 16 + swing(t) * 5
    arrow(s, x, 17, x + 10, 17, 4, GREEN, edge=WHITE)


def anim_wipe_tall(img, k, t, ox):
    # 88 x 224 pixels: 32 units wide, about 81 high.
    s = Shift(img, ox)
    body_top = 34
    drop = t
    top = 4 + drop * 26
    if top < body_top - 2:
        document(s, 7, top, 25, min(top + 24, body_top + 1), lines=True)
    shredder(s, 3, body_top, 29, body_top + 12, strips=0.0, paper_in=1.0)
    # Strips grow as the paper goes in.
    n = 5
    for i in range(n):
        sx = 7 + i * 3.6
        length = 4 + drop * 24 + (i % 2) * 2
        s.rect(sx - 0.1, body_top + 12, sx + 3.7, body_top + 12.5 + length, LINES)
        s.rect(sx + 0.4, body_top + 12, sx + 3.2, body_top + 12 + length, PAPER)
        s.line(sx + 1.8, body_top + 13, sx + 1.8, body_top + 10 + length, 0.7, LINES)
    star(s, 27, 5, 3.2)


def anim_wipe(img, k, t, ox):
    s = Shift(img, ox)
    shredder(s, 4, 14, 28, 22, strips=0.3 + 0.7 * t, paper_in=0.45 + 0.55 * t)


def anim_hiding(img, k, t, ox):
    s = Shift(img, ox)
    document(s, 6, 2, 28, 30, lines=True, band=BLUE)
    # The padlock (the archive) slides into the document.
    x = 4 + swing(t) * 13
    padlock(s, x, 19, 5.5)


def key_shape(img, x, y, s, c=GOLD):
    img.ring(x, y, s * 0.35, s * 0.8, GOLD_DARK)
    img.ring(x, y, s * 0.45, s * 0.7, c)
    img.rect(x + s * 0.7, y - s * 0.18, x + s * 2.6, y + s * 0.18, GOLD_DARK)
    img.rect(x + s * 1.9, y + s * 0.1, x + s * 2.2, y + s * 0.6, GOLD_DARK)
    img.rect(x + s * 2.35, y + s * 0.1, x + s * 2.6, y + s * 0.45, GOLD_DARK)


def anim_key(img, k, t, ox):
    s = Shift(img, ox)
    p = swing(t)
    padlock(s, 21, 12, 8.5, open_by=1 - p)
    key_shape(s, 1.5 + p * 5, 26.5, 4.2)


def anim_keyring(img, k, t, ox):
    s = Shift(img, ox)
    s.ring(16, 8, 4.0, 5.4, STEEL_DARK)
    a = math.sin(2 * math.pi * t) * 0.25
    for base, c in ((1.2, GOLD), (1.95, (200, 200, 210, 255))):
        ang = base + a
        x = 16 + math.cos(ang) * 5
        y = 8 + math.sin(ang) * 5
        # A key hanging down from the ring.
        ex, ey = x + math.cos(ang) * 17, y + math.sin(ang) * 17
        s.line(x, y, ex, ey, 2.4, GOLD_DARK)
        s.line(x, y, ex, ey, 1.4, c)
        s.circle(x + math.cos(ang) * 4, y + math.sin(ang) * 4, 3.4, GOLD_DARK)
        s.circle(x + math.cos(ang) * 4, y + math.sin(ang) * 4, 2.4, c)
        s.circle(x + math.cos(ang) * 4, y + math.sin(ang) * 4, 1.0, WHITE)
        bx, by = x + math.cos(ang) * 14, y + math.sin(ang) * 14
        s.line(bx, by, bx - math.sin(ang) * 3, by + math.cos(ang) * 3, 1.6, GOLD_DARK)


def anim_password(img, k, t, ox):
    s = Shift(img, ox)
    padlock(s, 16, 11, 8)
    n = int(t * 8) % 5
    for i in range(4):
        c = INK if i < n else (200, 204, 212, 255)
        cx = 5.5 + i * 7
        for j in range(3):
            a = j * math.pi / 3
            s.line(cx - math.cos(a) * 2.3, 27 - math.sin(a) * 2.3, cx + math.cos(a) * 2.3, 27 + math.sin(a) * 2.3,
                   1.2, c)


def anim_smartcard(img, k, t, ox):
    s = Shift(img, ox)
    # The reader at the bottom, the card going into its slot.
    y = 2 + swing(t) * 9
    s.framed(7, y, 25, y + 16, (90, 150, 220, 255), edge=BLUE_DARK, r=1.5)
    s.framed(10, y + 4, 16, y + 9, GOLD, edge=GOLD_DARK, t=0.6, r=0.8)
    s.framed(3, 20, 29, 30, STEEL_DARK, edge=INK, r=1.5)
    s.rect(6, 21, 26, 22.5, INK)
    s.circle(25, 26, 1.3, GREEN if k % 2 else (30, 90, 40, 255))


def anim_properties(img, k, t, ox):
    s = Shift(img, ox)
    cabinet(s, 4, 2, 22, 30)
    a = 2 * math.pi * t
    cx, cy = 19 + math.cos(a) * 3, 17 + math.sin(a) * 3
    s.line(cx + 3.5, cy + 3.5, cx + 9, cy + 9, 3.0, BROWN_DARK)
    s.circle(cx, cy, 6, INK)
    s.circle(cx, cy, 4.8, (210, 230, 250, 200))


ANIMATIONS = [
    # name, frames, width, height, drawing (the frame counts are the windows' own)
    ("archive-wizard", 8, 64, 64, anim_archive_wizard),
    ("settings-wizard", 8, 64, 64, anim_settings),
    ("settings", 8, 32, 32, anim_settings),
    ("transfer-wizard", 12, 64, 64, anim_transfer_wizard),
    ("transfer-to", 14, 32, 32, anim_transfer_to),
    ("transfer-from", 12, 32, 32, anim_transfer_from),
    ("wipe-wizard", 9, 88, 224, anim_wipe_tall),
    ("wipe", 9, 48, 48, anim_wipe),
    ("hiding", 6, 32, 32, anim_hiding),
    ("key", 7, 32, 32, anim_key),
    ("keyring", 8, 32, 32, anim_keyring),
    ("password", 8, 32, 32, anim_password),
    ("smartcard", 8, 32, 32, anim_smartcard),
    ("properties", 8, 32, 32, anim_properties),
]


if __name__ == "__main__":
    import sys
    only = set(sys.argv[1:])
    if not only or "icons" in only:
        make_icons()
    for name, frames, w, h, draw in ANIMATIONS:
        if not only or name in only:
            strip(name, frames, w, h, draw)
