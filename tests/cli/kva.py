"""Writes .kva archives for the command-line tests, independently of the C++ code, and reads back
the files a run wrote."""
import os
import struct

SIGNATURE = b"ARCFORM2 ZELM \x1a\x00"


def sound_entry(samples, channels=1, rate=22050, bits=16, format_tag=1):
    """The data of a sound entry: a 56-byte entry header, then the samples."""
    align = channels * bits // 8
    head = bytearray(b"\xee" * 56)
    head[4:8] = b"WAV\x00"
    struct.pack_into("<HHIIHH", head, 36, format_tag, channels, rate, rate * align, align, bits)
    return bytes(head) + bytes(samples)


def wave_file(samples, channels=1, rate=22050, bits=16):
    """The WAV file the converter must write for sound_entry(samples, ...)."""
    align = channels * bits // 8
    return (
        b"RIFF" + struct.pack("<I", len(samples) + 36) + b"WAVEfmt "
        + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * align, align, bits)
        + b"data" + struct.pack("<I", len(samples)) + bytes(samples)
    )


def pattern(count, seed):
    state = (seed * 2654435761 + 1) & 0xFFFFFFFF
    out = bytearray()
    for _ in range(count):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(state >> 24)
    return bytes(out)


def archive(entries, entry_count=None, index_offset=None, index_size=None, signature=SIGNATURE, junk=False,
            index_first=False):
    """entries: list of (name bytes, data bytes) or (name, data, data_offset, data_size).

    With junk, every field the format ignores holds noise instead of zeros. With index_first, the
    index comes right after the header and the entries' data after it."""
    ignored = (0x5A, 0xDEADBEEF, 0x12345678, 0xCAFEF00D) if junk else (0, 0, 0, 0)
    data_start = 32 + sum(20 + len(entry[0]) for entry in entries) if index_first else 32
    body = bytearray()
    placed = []
    for entry in entries:
        name, data = entry[0], entry[1]
        offset = data_start + len(body)
        body += data
        if len(entry) > 2:
            offset, size = entry[2], entry[3]
        else:
            size = len(data)
        placed.append((name, offset, size))
    index = bytearray()
    for name, offset, size in placed:
        index += struct.pack("<IIIII", offset, size, len(name) << 8 | ignored[0], ignored[1], ignored[2]) + name
    real_index_offset = 32 if index_first else 32 + len(body)
    header = signature + struct.pack(
        "<IIII",
        len(entries) if entry_count is None else entry_count,
        real_index_offset if index_offset is None else index_offset,
        len(index) if index_size is None else index_size,
        ignored[3],
    )
    return bytes(header + index + body) if index_first else bytes(header + body + index)


def files_under(root):
    """Every file below `root`, by its path relative to it, with its bytes: what a run wrote."""
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found
