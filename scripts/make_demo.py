#!/usr/bin/env python3
"""Writes a small demo archive of generated tones, so a new user can convert something at once.

Usage: make_demo.py OUTPUT.kva
"""
import math
import struct
import sys

SIGNATURE = b"ARCFORM2 ZELM \x1a\x00"


def tone(frequency, seconds, rate=22050):
    count = int(seconds * rate)
    return b"".join(
        struct.pack("<h", int(12000 * math.sin(2 * math.pi * frequency * i / rate) * (1 - i / count)))
        for i in range(count)
    )


def sound_entry(samples, rate=22050):
    head = bytearray(56)
    head[4:8] = b"WAV\x00"
    struct.pack_into("<HHIIHH", head, 36, 1, 1, rate, rate * 2, 2, 16)
    return bytes(head) + samples


def main(path):
    entries = [
        ("ボイス01.snd".encode("cp932"), sound_entry(tone(440, 0.5))),
        ("ボイス02.snd".encode("cp932"), sound_entry(tone(554.37, 0.5))),
        (b"se_chime.dat", sound_entry(tone(659.25, 0.8))),
        (b"readme.txt", b"This entry is not a sound and gives no file.\n"),
    ]
    body = b"".join(data for _, data in entries)
    index = b""
    offset = 32
    for name, data in entries:
        index += struct.pack("<IIIII", offset, len(data), len(name) << 8, 0, 0) + name
        offset += len(data)
    header = SIGNATURE + struct.pack("<IIII", len(entries), 32 + len(body), len(index), 0)
    with open(path, "wb") as f:
        f.write(header + body + index)


if __name__ == "__main__":
    main(sys.argv[1])
