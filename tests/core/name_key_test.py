#!/usr/bin/env python3
"""Holds the C++ claim key against Python's unicodedata: NFC(casefold(NFD(name))) for every code
point alone, every one before marks that compose or reorder, the decomposed form of every one, and
random runs of letters, marks and jamo. Also checks that the committed tables are what
scripts/make_name_key_table.py makes.

Usage: name_key_test.py [--wine WINE_RUN] PATH_TO_NAME_KEY_PROBE
"""
import os
import random
import subprocess
import sys
import unicodedata
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = []
if len(sys.argv) > 2 and sys.argv[1] == "--wine":
    PROBE = [os.path.abspath(sys.argv[2])]
    del sys.argv[1:3]
PROBE.append(os.path.abspath(sys.argv.pop(1)))


def key(name):
    return unicodedata.normalize("NFC", unicodedata.normalize("NFD", name).casefold())


def every_character():
    """Every code point UTF-8 can carry but NUL, which ends a name."""
    return [chr(p) for p in range(1, 0x110000) if not 0xD800 <= p <= 0xDFFF]


def names():
    chars = every_character()
    found = list(chars)
    found += [c + "\u0301" for c in chars]
    found += [c + "\u0345\u0313" for c in chars]
    found += [unicodedata.normalize("NFD", c) for c in chars if unicodedata.normalize("NFD", c) != c]
    found += [unicodedata.normalize("NFD", c).upper() for c in chars if unicodedata.decomposition(c)]
    # Runs drawn from what composes, reorders and folds: letters with and without marks, marks of
    # every class, Hangul jamo and syllables, kana and their voicing marks.
    pool = ([chr(p) for p in range(0x41, 0x7B)] + [chr(p) for p in range(0xC0, 0x250)]
            + [chr(p) for p in range(0x300, 0x370)] + [chr(p) for p in range(0x370, 0x400)]
            + [chr(p) for p in range(0x1100, 0x1200)] + [chr(p) for p in range(0xAC00, 0xAC80)]
            + [chr(p) for p in range(0x3040, 0x3100)] + [chr(p) for p in range(0x1F00, 0x2000)]
            + [chr(p) for p in range(0x0900, 0x0980)] + [chr(p) for p in range(0x0F70, 0x0F90)]
            + ["\u1E9E", "\u0130", "\uFB01", "\u212B", "\u2126", "\U0001D15E", "\U00010400"])
    rng = random.Random(1961)
    found += ["".join(rng.choice(pool) for _ in range(rng.randint(1, 8))) for _ in range(200000)]
    return found


class NameKeyTest(unittest.TestCase):
    def test_tables_are_what_the_generator_makes(self):
        result = subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "scripts", "make_name_key_table.py"),
                                 "--check"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_keys_match_pythons_normalisation_and_folding(self):
        given = names()
        data = b"".join(name.encode("utf-8") + b"\0" for name in given)
        result = subprocess.run(PROBE, input=data, capture_output=True, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        version, _, keys = result.stdout.partition(b"\n")
        self.assertEqual(version.decode(), unicodedata.unidata_version)
        got = keys.split(b"\0")
        self.assertEqual(got[-1], b"")
        got.pop()
        self.assertEqual(len(got), len(given))
        wrong = [(name, key(name), have.decode("utf-8", "replace")) for name, have in zip(given, got)
                 if have != key(name).encode("utf-8")]
        self.assertEqual(wrong[:10], [], f"{len(wrong)} of {len(given)} keys differ")


if __name__ == "__main__":
    unittest.main()
