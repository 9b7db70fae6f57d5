#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files given, their order and SOURCE_DATE_EPOCH.

Usage: make_zip.py OUTPUT.zip FILE...

Entries are stored under their base names, in the order given, with the time of
SOURCE_DATE_EPOCH and mode 0644. Names outside ASCII are stored as UTF-8 and flagged so, which
Windows' Explorer honours.
"""
import os
import sys
import time
import zipfile


def main(output, files):
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    with zipfile.ZipFile(output + ".part", "w") as archive:
        for path in files:
            entry = zipfile.ZipInfo(os.path.basename(path), date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = 0o100644 << 16
            with open(path, "rb") as f:
                archive.writestr(entry, f.read(), compresslevel=9)
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
