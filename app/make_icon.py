"""Draws MiruWav.ico: one 32x32 32-bit image, a sound wave on a rounded blue tile."""
import math
import struct
import sys

SIZE = 32


def pixel(x, y):
    """BGRA of one pixel; y counts from the top."""
    inside = min(x, y, SIZE - 1 - x, SIZE - 1 - y) >= 1
    corner = (min(x, SIZE - 1 - x) < 4 and min(y, SIZE - 1 - y) < 4 and
              math.hypot(min(x, SIZE - 1 - x) - 4, min(y, SIZE - 1 - y) - 4) > 4)
    if not inside or corner:
        return (0, 0, 0, 0)
    wave = 16 + 9 * math.sin((x - 3) / 26 * 2 * math.pi * 1.5) * (1 - abs(x - 16) / 20)
    if abs(y - wave) < 1.6 and 4 <= x <= 27:
        return (255, 255, 255, 255)
    return (200, 110, 40, 255)


def main(path):
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bottom-up
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    mask = b"\0" * (SIZE * SIZE // 8)  # alpha carries the transparency
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(header + entry + image)


if __name__ == "__main__":
    main(sys.argv[1])
