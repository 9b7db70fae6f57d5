"""Sound archives (.kva) for the end-to-end tests, built byte by byte, and the WAV files they must
turn into, built from the same sound parameters by a separate route."""
import os
import struct
import sys
from dataclasses import dataclass

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import kva  # noqa: E402


@dataclass
class Sound:
    name: bytes  # CP932, as stored in the archive
    channels: int
    rate: int
    bits: int
    samples: bytes

    def entry_data(self) -> bytes:
        block = self.channels * self.bits // 8
        header = bytearray(b"\xa5" * 56)  # every unread byte holds junk
        header[4:8] = b"WAV\x00"
        header[36:38] = struct.pack("<H", 3)  # a format tag the output must not copy
        struct.pack_into("<HIIHH", header, 38, self.channels, self.rate, self.rate * block, block, self.bits)
        return bytes(header) + self.samples

    def expected_wav(self) -> bytes:
        block = self.channels * self.bits // 8
        size = len(self.samples)
        return (b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE" + b"fmt " +
                struct.pack("<IHHIIHH", 16, 1, self.channels, self.rate, self.rate * block, block, self.bits) +
                b"data" + struct.pack("<I", size) + self.samples)

    def output_name(self) -> str:
        """The file name on the Linux side: the name up to its first zero, extension replaced."""
        text = self.name.split(b"\x00")[0].decode("cp932")
        dot = text.rfind(".")
        return (text[:dot] if dot >= 0 else text) + ".wav"


@dataclass
class Other:
    """An entry without the sound tag: walked, never written."""
    name: bytes
    data: bytes

    def entry_data(self) -> bytes:
        return self.data


def build_archive(entries) -> bytes:
    """Header, then the entries' data, then the index, with junk in every ignored field."""
    return kva.archive([(entry.name, entry.entry_data()) for entry in entries], junk=True)


def tone(frames: int, channels: int, bits: int, seed: int) -> bytes:
    """Distinct, deterministic sample bytes: a ramp seeded per entry."""
    count = frames * channels * bits // 8
    return bytes((seed * 31 + i * 7) & 0xFF for i in range(count))


def many_sounds(count: int, prefix: str = "s"):
    """Small distinct sound entries named <prefix>00000.snd and on."""
    return [Sound(f"{prefix}{i:05d}.snd".encode(), 1, 8000, 8, bytes([(i + k) & 0xFF for k in range(4)]))
            for i in range(count)]
