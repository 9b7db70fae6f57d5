#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files given, their order and SOURCE_DATE_EPOCH.

Usage: make_zip.py OUTPUT.zip FILE...
       make_zip.py --tree DIR OUTPUT.zip   (every file under DIR, by its path inside DIR, in
                                            byte order of those paths)

Entries are stored under their base names, in the order given, with the time of
SOURCE_DATE_EPOCH and mode 0644. Names outside ASCII are stored as UTF-8 and flagged so, which
Windows' Explorer honours.
"""
import os
import sys
import time
import zipfile


def tree(folder):
    """(path inside `folder` with '/' separators, full path) of every file under it, sorted."""
    found = []
    for top, dirs, names in os.walk(folder):
        for name in names:
            full = os.path.join(top, name)
            found.append((os.path.relpath(full, folder).replace(os.sep, "/"), full))
    return sorted(found, key=lambda pair: pair[0].encode("utf-8"))


def main(output, files):
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    with zipfile.ZipFile(output + ".part", "w") as archive:
        for name, path in files:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = 0o100644 << 16
            with open(path, "rb") as f:
                archive.writestr(entry, f.read(), compresslevel=9)
    os.replace(output + ".part", output)


if __name__ == "__main__":
    if sys.argv[1] == "--tree":
        main(sys.argv[3], tree(sys.argv[2]))
    else:
        main(sys.argv[1], [(os.path.basename(path), path) for path in sys.argv[2:]])
