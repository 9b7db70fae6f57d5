#!/usr/bin/env python3
"""Writes archives in two versions, an earlier folder and a later one, and what kva2wav.exe under
Wine makes of them with --since: its CSV list (--list --format=csv) and the files a conversion
writes (their SHA-256), for the browser tests of the page's comparison.

Usage: version_pairs.py WINE_RUN KVA2WAV_EXE DIR

It also lists one archive against one earlier archive of another name ("single"), and writes a
file that is no archive under the name of a later one ("junk").

DIR/old and DIR/new hold the archives, one a pair of the table below; DIR/pairs.json says, for
each archive of DIR/new, kva2wav.exe's CSV rows (the removed ones too), and for the whole run the
files written, by their path in the output folder, and what kva2wav.exe said on standard error.
"""
import csv
import hashlib
import io
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cli"))
import kva  # noqa: E402

A = (b"a.dat", kva.sound_entry(kva.pattern(500, 1)))
B = (b"b.dat", kva.sound_entry(kva.pattern(700, 2), channels=2))
C = (b"c.dat", kva.sound_entry(kva.pattern(90, 3)))
# The archive's name, its entries in the earlier version (None: it is not there) and in the later.
PAIRS = [
    ("same.kva", [A, B], [A, B]),
    ("changed_samples.kva", [A, B], [A, (b"b.dat", kva.sound_entry(kva.pattern(700, 99), channels=2))]),
    ("changed_format.kva", [A, B], [(b"a.dat", kva.sound_entry(kva.pattern(500, 1), rate=44100)), B]),
    ("new.kva", [A], [A, C]),
    ("removed.kva", [A, B, C], [A]),
    ("renamed.kva", [A, B], [A, (b"c.dat", B[1])]),
    ("last_entry.kva", [A], [(b"a.dat", C[1]), A, (b"notes.txt", b"not a sound"), (b"d.snd", C[1])]),
    ("absent.kva", None, [A, (b"x", b"other"), C]),
]
# Only in the earlier folder: no later archive has its name.
GONE = ("gone.kva", [A])
COLUMNS = ["index", "name", "file", "kind", "channels", "rate", "bits", "duration", "size", "digest", "folder", "change"]


def hashed_tree(out):
    return {path.replace(os.sep, "/"): {"sha256": hashlib.sha256(data).hexdigest(), "size": len(data)}
            for path, data in kva.files_under(out).items()}


def main(wine_run, exe, folder):
    old, new = os.path.join(folder, "old"), os.path.join(folder, "new")
    os.makedirs(old, exist_ok=True)
    os.makedirs(new, exist_ok=True)
    for name, before, after in PAIRS + [(GONE[0], GONE[1], None)]:
        for where, entries in ((old, before), (new, after)):
            if entries is not None:
                with open(os.path.join(where, name), "wb") as f:
                    f.write(kva.archive(entries))
    archives = [os.path.join(new, name) for name, _, after in PAIRS]
    listed = subprocess.run([wine_run, exe, "--list", "--format=csv", "-o", os.path.join(folder, "listed"),
                             "--since", old, *archives], capture_output=True, timeout=600)
    if listed.returncode != 0:
        raise SystemExit("kva2wav.exe --list failed: " + listed.stderr.decode(errors="replace"))
    rows = {}
    table = list(csv.reader(io.StringIO(listed.stdout.decode("utf-8"), newline="")))
    if table[0] != COLUMNS:
        raise SystemExit("kva2wav.exe's CSV has the columns %r" % table[0])
    for row in table[1:]:
        row = dict(zip(COLUMNS, row))
        archive = row["folder"].replace("\\", "/").rsplit("/", 1)[-1] + ".kva"
        rows.setdefault(archive, []).append(row)
    out = os.path.join(folder, "out")
    converted = subprocess.run([wine_run, exe, "-q", "-j1", "-o", out, "--since", old, *archives],
                               capture_output=True, timeout=600)
    if converted.returncode != 0:
        raise SystemExit("kva2wav.exe --since failed: " + converted.stderr.decode(errors="replace"))
    # One archive against one earlier archive of another name: it is its earlier version all the same.
    single = subprocess.run([wine_run, exe, "--list", "--format=csv", "-o", os.path.join(folder, "listed"),
                             "--since", os.path.join(old, "removed.kva"), os.path.join(new, "renamed.kva")],
                            capture_output=True, timeout=600)
    if single.returncode != 0:
        raise SystemExit("kva2wav.exe --list --since one archive failed: " + single.stderr.decode(errors="replace"))
    single_rows = [dict(zip(COLUMNS, row)) for row in
                   list(csv.reader(io.StringIO(single.stdout.decode("utf-8"), newline="")))[1:]]
    # An earlier version that is no archive, of the name of a later one.
    junk = os.path.join(folder, "junk", "same.kva")
    os.makedirs(os.path.dirname(junk), exist_ok=True)
    with open(junk, "wb") as f:
        f.write(b"hello, not an archive")
    result = {
        "single": {"earlier": os.path.join(old, "removed.kva"), "archive": os.path.join(new, "renamed.kva"),
                   "rows": single_rows},
        "junk": junk,
        "old": old,
        "new": new,
        "olds": sorted(os.path.join(old, name) for name in os.listdir(old)),
        "archives": [{"path": path, "name": os.path.basename(path), "rows": rows.get(os.path.basename(path), [])}
                     for path in archives],
        "tree": hashed_tree(out),
        "said": [line for line in listed.stderr.decode(errors="replace").replace("\r\n", "\n").splitlines()
                 if line.startswith("kva2wav: ")],
    }
    with open(os.path.join(folder, "pairs.json"), "w") as f:
        json.dump(result, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main(*sys.argv[1:4])
