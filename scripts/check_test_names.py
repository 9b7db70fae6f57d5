#!/usr/bin/env python3
"""Checks the names of a build folder's CTest tests: each must say what it tests, in words.

Usage: check_test_names.py BUILD_DIR...

A name fails when it holds "GetParam()" or a byte dump such as "<33-10 83-44>" (what
gtest_discover_tests puts into the name of a case that has no name of its own), or when it is
longer than MAX_COLUMNS: ctest pads every result line to its longest name, so one long name makes
every line of a run too wide to read. Exit status 1 when any name fails, with each one named.
"""
import re
import subprocess
import sys

# ctest's result line holds about 45 columns besides the name ("1100/1100 Test #1100: ", dots,
# "   Passed    0.02 sec"); within 120 columns in all.
MAX_COLUMNS = 75
DUMP = re.compile(r"<[0-9A-F]{2}-[0-9A-F]{2}")


def names(build_dir):
    listed = subprocess.run(["ctest", "--test-dir", build_dir, "-N"], capture_output=True, text=True)
    if listed.returncode != 0:
        sys.exit(f"check_test_names: ctest -N failed in {build_dir}: {listed.stderr.strip()}")
    return [m[1] for m in re.finditer(r"^\s*Test\s+#\d+: (.*)$", listed.stdout, re.MULTILINE)]


def faults(name):
    found = []
    if "GetParam()" in name:
        found.append('holds "GetParam()"')
    if DUMP.search(name):
        found.append("holds a byte dump")
    if len(name) > MAX_COLUMNS:
        found.append(f"is {len(name)} characters long, more than {MAX_COLUMNS}")
    return found


def main(build_dirs):
    bad = 0
    for build_dir in build_dirs:
        for name in names(build_dir):
            for fault in faults(name):
                shown = name if len(name) <= 160 else name[:157] + "..."
                print(f"test name {fault}: {shown}")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1:]))
