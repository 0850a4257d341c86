#!/usr/bin/env python3
"""A second, plain reader and writer of the container format, for cross-checking.

It computes its own table of pi digits (Gauss's arctangent formula) and follows the
cipher step by step, with no shortcuts. Jobs come on standard input, one a line:

    encrypt <key hex> <source> <target>
    decrypt <key hex> <source> <target>
    schedule <key hex>

and one answer line each: "0" or "1" for encrypt/decrypt (the result), and for
schedule the 34 P words followed by the four S-boxes, in hexadecimal."""

import os
import struct
import sys

MASK = 0xFFFFFFFF
WORDS = 1058


def arctan_inv(x, one):
    total = 0
    power = one // x
    n = 1
    sign = 1
    while power:
        total += sign * (power // n)
        power //= x * x
        n += 2
        sign = -sign
    return total


def pi_table():
    bits = WORDS * 32
    guard = 80
    one = 1 << (bits + guard)
    pi = 48 * arctan_inv(18, one) + 32 * arctan_inv(57, one) - 20 * arctan_inv(239, one)
    frac = (pi >> guard) - (3 << bits)
    hexdigits = "%0*x" % (bits // 4, frac)
    return [int(hexdigits[8 * k:8 * k + 8], 16) for k in range(WORDS)]


TABLE = pi_table()


class Cipher:
    def __init__(self, key):
        self.p = TABLE[0:34]
        self.s = [TABLE[34 + 256 * b:34 + 256 * (b + 1)] for b in range(4)]
        j = 0
        for i in range(34):
            w = 0
            for _ in range(4):
                b = key[j]
                e = b if b < 0x80 else (0xFFFFFF00 | b)
                w = ((w << 8) & MASK) | e
                j += 1
                if j >= len(key):
                    j = 0
            self.p[i] ^= w
        left = right = 0
        for i in range(0, 34, 2):
            left, right = self.encipher(left, right)
            self.p[i] = left
            self.p[i + 1] = right
        for box in self.s:
            for i in range(0, 256, 2):
                left, right = self.encipher(left, right)
                box[i] = left
                box[i + 1] = right

    def round(self, x):
        a, b, c, d = (x >> 24) & 0xFF, (x >> 16) & 0xFF, (x >> 8) & 0xFF, x & 0xFF
        return ((((self.s[0][a] + self.s[1][b]) & MASK) ^ self.s[2][c]) + self.s[3][d]) & MASK

    def encipher(self, left, right):
        for i in range(32):
            left ^= self.p[i]
            right ^= self.round(left)
            left, right = right, left
        left, right = right, left
        right ^= self.p[32]
        left ^= self.p[33]
        return left, right

    def decipher(self, left, right):
        for i in range(33, 1, -1):
            left ^= self.p[i]
            right ^= self.round(left)
            left, right = right, left
        left, right = right, left
        right ^= self.p[1]
        left ^= self.p[0]
        return left, right


def encrypt(key, source, target):
    with open(source, "rb") as f:
        plain = f.read()
    if not plain:
        return 1
    cipher = Cipher(key)
    name = os.path.basename(source).encode()
    out = bytearray(b"Kryzel3" + struct.pack("<I", len(name)) + name + struct.pack("<I", len(plain)))
    padded = plain + bytes(-len(plain) % 8)
    for k in range(0, len(padded), 8):
        left, right = struct.unpack("<II", padded[k:k + 8])
        out += struct.pack("<II", *cipher.encipher(left, right))
    with open(target, "wb") as f:
        f.write(out)
    return 0


def decrypt(key, source, target):
    with open(source, "rb") as f:
        data = f.read()
    if len(data) < 11 or data[:7] != b"Kryzel3":
        return 1
    (n,) = struct.unpack("<I", data[7:11])
    pos = 11 + n
    if len(data) < pos + 4:
        return 1
    (length,) = struct.unpack("<I", data[pos:pos + 4])
    pos += 4
    blocks = -(-length // 8)
    if len(data) < pos + 8 * blocks:
        return 1
    cipher = Cipher(key)
    plain = bytearray()
    for k in range(blocks):
        left, right = struct.unpack("<II", data[pos + 8 * k:pos + 8 * k + 8])
        plain += struct.pack("<II", *cipher.decipher(left, right))
    with open(target, "wb") as f:
        f.write(plain[:length])
    return 0


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        key = bytes.fromhex(parts[1])
        if parts[0] == "encrypt":
            print(encrypt(key, parts[2], parts[3]))
        elif parts[0] == "decrypt":
            print(decrypt(key, parts[2], parts[3]))
        elif parts[0] == "schedule":
            c = Cipher(key)
            print(" ".join("%08x" % w for w in c.p + c.s[0] + c.s[1] + c.s[2] + c.s[3]))
        else:
            print("?")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
