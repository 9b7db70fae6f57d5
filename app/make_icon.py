"""Draws MiruWav.ico: a sound wave on a rounded blue tile, 32-bit images of 16 to 64 pixels.

Each size is drawn at its own resolution, with 4 x 4 samples per pixel for smooth edges, so that
the caption's small icon and the larger ones of scaled displays stay sharp instead of being
shrunk or stretched from one image by the system."""
import math
import struct
import sys

DESIGN = 32  # the drawing's own units
SIZES = [16, 20, 24, 32, 40, 48, 64]
SAMPLES = 4
TILE = (200, 110, 40)  # BGR
WAVE = (255, 255, 255)


def tile_at(u, v):
    """Inside the rounded tile, in design units."""
    edge_u = min(u, DESIGN - u)
    edge_v = min(v, DESIGN - v)
    if edge_u < 1 or edge_v < 1:
        return False
    return not (edge_u < 5 and edge_v < 5 and math.hypot(edge_u - 5, edge_v - 5) > 4)


def wave_at(u, v):
    if not 4 <= u <= 28:
        return False
    middle = 16 + 9 * math.sin((u - 3.5) / 26 * 2 * math.pi * 1.5) * (1 - abs(u - 16) / 20)
    return abs(v - middle) < 1.6


def pixel(x, y, size):
    """BGRA of one pixel of the image of `size`; y counts from the top."""
    tile = wave = 0
    for i in range(SAMPLES):
        for j in range(SAMPLES):
            u = (x + (i + 0.5) / SAMPLES) * DESIGN / size
            v = (y + (j + 0.5) / SAMPLES) * DESIGN / size
            if tile_at(u, v):
                tile += 1
                wave += wave_at(u, v)
    if not tile:
        return bytes(4)
    share = wave / tile
    colour = [round(t + (w - t) * share) for t, w in zip(TILE, WAVE)]
    return bytes(colour + [round(255 * tile / SAMPLES ** 2)])


def image(size):
    rows = [b"".join(pixel(x, y, size) for x in range(size)) for y in range(size - 1, -1, -1)]  # bottom-up
    xor = b"".join(rows)
    mask = b"\0" * (((size + 31) // 32) * 4 * size)  # alpha carries the transparency
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return info + xor + mask


def main(path):
    images = [image(size) for size in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as out:
        out.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1])
