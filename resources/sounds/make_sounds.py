#!/usr/bin/env python3
"""Makes the program's eleven sound effects as 16-bit mono PCM WAV files."""
import math
import random
import struct
import wave

RATE = 22050


def env(i, n, attack=0.01, release=0.3):
    t = i / RATE
    total = n / RATE
    a = min(1.0, t / attack) if attack > 0 else 1.0
    r = min(1.0, (total - t) / (total * release)) if release > 0 else 1.0
    return max(0.0, a * r)


def tone(freqs, dur, vol=0.5, decay=4.0):
    n = int(RATE * dur)
    out = []
    for i in range(n):
        t = i / RATE
        f = freqs(t) if callable(freqs) else freqs
        out.append(vol * math.sin(2 * math.pi * f * t) * math.exp(-decay * t) * env(i, n))
    return out


def sweep(f0, f1, dur, vol=0.5):
    n = int(RATE * dur)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        out.append(vol * math.sin(phase) * env(i, n, 0.01, 0.4))
    return out


def noise(dur, vol=0.5, decay=6.0, smooth=0.0, seed=1):
    rnd = random.Random(seed)
    n = int(RATE * dur)
    out, last = [], 0.0
    for i in range(n):
        x = rnd.uniform(-1, 1)
        last = smooth * last + (1 - smooth) * x
        out.append(vol * last * math.exp(-decay * i / RATE) * env(i, n, 0.002, 0.2))
    return out


def join(*parts):
    out = []
    for p in parts:
        out += p
    return out


def silence(dur):
    return [0.0] * int(RATE * dur)


def write(name, samples):
    with wave.open(name, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32000)) for s in samples))


def main():
    boom = [a + b for a, b in zip(noise(0.6, 0.7, 6, 0.95), tone(lambda t: 60 - 20 * t, 0.6, 0.6, 5))]
    shred = [s * (0.6 + 0.4 * math.sin(2 * math.pi * 30 * i / RATE)) for i, s in enumerate(noise(0.7, 0.5, 2, 0.3, 2))]
    balo = join(*(sweep(300 + 80 * k, 900 + 80 * k, 0.07, 0.4) for k in range(4)))
    space = sweep(1200, 200, 0.8, 0.45)
    click = noise(0.02, 0.6, 150, 0.0, 3)
    reminder = join(tone(880, 0.25, 0.45, 3), tone(660, 0.4, 0.45, 3))
    complete = join(tone(523, 0.12, 0.4, 2), tone(659, 0.12, 0.4, 2), tone(784, 0.3, 0.45, 3))
    change = tone(1320, 0.06, 0.4, 10)
    whoosh = noise(0.45, 0.6, 1, 0.85, 4)
    whoosh = [s * math.sin(math.pi * i / len(whoosh)) for i, s in enumerate(whoosh)]
    close = join(tone(660, 0.12, 0.4, 3), tone(440, 0.25, 0.4, 3))
    sort = join(click, silence(0.04), click, silence(0.04), click)
    for name, data in [("Boom", boom), ("Shred", shred), ("Balo", balo), ("Space", space),
                       ("Click", click), ("Reminder", reminder), ("Complete", complete),
                       ("Change", change), ("Whoosh", whoosh), ("Close", close), ("Sort", sort)]:
        write(name + ".wav", data)


if __name__ == "__main__":
    main()
