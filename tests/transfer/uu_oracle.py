#!/usr/bin/env python3
"""A second, independent reading of the transfer text form, on Python's binascii.

Jobs on standard input, one a line:
    encode SOURCE TARGET   writes the form of SOURCE's bytes (marker, b2a_uu lines with
                           the back-quote, "`", marker; CR LF) into TARGET
    decode SOURCE TARGET   reads the data lines between the marker lines of SOURCE with
                           a2b_uu and writes the bytes into TARGET
Prints "ok" or "fail" for each job.
"""
import binascii
import sys

MARKER = b"Kryzel - include this line\r\n"


def encode(data):
    out = [MARKER]
    for at in range(0, len(data), 45):
        line = binascii.b2a_uu(data[at:at + 45], backtick=True)
        out.append(line[:-1] + b"\r\n")
    out.append(b"`\r\n")
    out.append(MARKER)
    return b"".join(out)


def decode(text):
    lines = text.split(b"\n")
    start = lines.index(MARKER[:-1]) + 1
    out = []
    for line in lines[start:]:
        line = line.rstrip(b"\r")
        if line in (b"`", b" "):
            return b"".join(out)
        out.append(binascii.a2b_uu(line))
    raise ValueError("no end")


def main():
    for job in sys.stdin.read().split("\n"):
        if not job.strip():
            continue
        action, source, target = job.split(" ", 2)
        try:
            with open(source, "rb") as f:
                data = f.read()
            result = encode(data) if action == "encode" else decode(data)
            with open(target, "wb") as f:
                f.write(result)
            print("ok")
        except (ValueError, binascii.Error) as e:
            print("fail", e)
    return 0


if __name__ == "__main__":
    sys.exit(main())
