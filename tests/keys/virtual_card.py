"""A memory card in vpcd's virtual reader, for the card tests.

vpcd (the virtual reader driver that pcscd loads) listens on one TCP port per reader; a
card is "inserted" by connecting to that port and "removed" by closing the connection.
Every frame either way is a 2-byte big-endian length and that many bytes. From the
reader, a 1-byte frame is a control request (0 power off, 1 power on, 2 reset: no answer;
4: send the ATR); a longer frame is a command APDU, answered with a response APDU.

The card answers the storage-card READ BINARY (FF B0 P1 P2 Le, Le 00 = 256) from a
256-byte memory image; the options make it misbehave in the ways the tests need.

    python3 virtual_card.py --port 35963 --memory 4b727a656c [--status 6A82]
                            [--short 3] [--exact 16] [--drop]

It prints "inserted" once connected and stays in the reader until its standard input
closes (the test ends it, or ends itself) or the reader goes away.
"""
import argparse
import os
import select
import socket
import struct
import sys
import time

# A memory card's answer to reset: T=0, the historical bytes of a 2-wire memory chip.
ATR = bytes.fromhex("3B 04 92 23 10 91")
MEMORY_SIZE = 256


class Card:
    def __init__(self, memory, status=None, short=None, exact=None, drop=False):
        self.memory = (memory + b"\xff" * MEMORY_SIZE)[:MEMORY_SIZE]
        self.status = status
        self.short = short
        self.exact = exact
        self.drop = drop
        self.reads = 0

    def answer(self, apdu):
        """The response APDU, or None to drop the connection."""
        if len(apdu) < 4:
            return b"\x67\x00"
        cla, ins, p1, p2 = apdu[:4]
        if cla != 0xFF:
            return b"\x6E\x00"
        if ins != 0xB0:
            return b"\x6D\x00"
        self.reads += 1
        if self.drop:
            return None
        if self.status is not None:
            return self.status
        le = apdu[4] if len(apdu) > 4 else 0
        length = le or 256
        if self.exact is not None and length != self.exact:
            return bytes([0x6C, self.exact & 0xFF])
        address = (p1 << 8) | p2
        if address >= MEMORY_SIZE:
            return b"\x6B\x00"
        data = self.memory[address:address + length]
        if self.short is not None:
            data = data[:self.short]
        return data + b"\x90\x00"


def connect(port, attempts=200):
    """Connects to the reader's port, waiting while the reader is still coming up."""
    for _ in range(attempts):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except ConnectionRefusedError:
            time.sleep(0.05)
    raise SystemExit("no virtual reader listens on port %d" % port)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def send(sock, payload):
    sock.sendall(struct.pack(">H", len(payload)) + payload)


def serve(sock, card, stop_fd=None):
    """Answers the reader until it hangs up or stop_fd becomes readable (EOF)."""
    watch = [sock] + ([stop_fd] if stop_fd is not None else [])
    while True:
        ready, _, _ = select.select(watch, [], [])
        if stop_fd is not None and stop_fd in ready:
            if not os.read(stop_fd, 4096):
                return
            continue
        head = read_exact(sock, 2)
        if head is None:
            return
        (length,) = struct.unpack(">H", head)
        frame = read_exact(sock, length)
        if frame is None:
            return
        if length == 1:
            if frame[0] == 4:
                send(sock, ATR)
            continue
        reply = card.answer(frame)
        if reply is None:
            return
        send(sock, reply)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--memory", default="", help="the memory image in hex (padded with FF)")
    parser.add_argument("--status", help="answer every read with this status word (hex)")
    parser.add_argument("--short", type=int, help="answer with only this many data bytes")
    parser.add_argument("--exact", type=int, help="answer 6C xx unless asked for exactly xx bytes")
    parser.add_argument("--drop", action="store_true", help="leave the reader when asked to read")
    args = parser.parse_args()
    card = Card(bytes.fromhex(args.memory), bytes.fromhex(args.status) if args.status else None,
                args.short, args.exact, args.drop)
    sock = connect(args.port)
    print("inserted", flush=True)
    try:
        serve(sock, card, sys.stdin.fileno())
    finally:
        sock.close()


if __name__ == "__main__":
    main()
