#!/usr/bin/env python3
"""Writes a small demo archive of generated tones, so a new user can convert something at once.

Usage: make_demo.py OUTPUT.kva
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
import kva  # noqa: E402


def tone(frequency, seconds, rate=22050):
    count = int(seconds * rate)
    return b"".join(
        struct.pack("<h", int(12000 * math.sin(2 * math.pi * frequency * i / rate) * (1 - i / count)))
        for i in range(count)
    )


def main(path):
    entries = [
        ("ボイス01.snd".encode("cp932"), kva.sound_entry(tone(440, 0.5))),
        ("ボイス02.snd".encode("cp932"), kva.sound_entry(tone(554.37, 0.5))),
        (b"se_chime.dat", kva.sound_entry(tone(659.25, 0.8))),
        (b"readme.txt", b"This entry is not a sound and gives no file.\n"),
    ]
    with open(path, "wb") as f:
        f.write(kva.archive(entries))


if __name__ == "__main__":
    main(sys.argv[1])
