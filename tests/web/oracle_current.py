#!/usr/bin/env python3
"""Fails when kva2wav.exe, whose results the browser tests expect, is missing or older than what
it is built from, so that no page test compares against a stale build.

Usage: oracle_current.py KVA2WAV_EXE

In a Ninja build folder, ninja itself says whether the program is up to date (a dry run that
would do nothing); elsewhere the program must be newer than every file of the core, the
platform layer and kva2wav.
"""
import os
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOURCES = ["convert", "platform", "cli", "cmake", "CMakeLists.txt"]
HOW = "build it first: cmake --preset win32 && cmake --build --preset win32 --target kva2wav (scripts/test.sh web does)"


def newest_source():
    newest, which = 0.0, None
    for source in SOURCES:
        path = os.path.join(ROOT, source)
        paths = [path] if os.path.isfile(path) else [os.path.join(d, f) for d, _, fs in os.walk(path) for f in fs]
        for p in paths:
            if os.path.getmtime(p) > newest:
                newest, which = os.path.getmtime(p), p
    return newest, which


def main(exe):
    if not os.path.isfile(exe):
        return f"{exe} is missing: {HOW}"
    build = os.path.dirname(os.path.abspath(exe))
    if os.path.isfile(os.path.join(build, "build.ninja")):
        dry = subprocess.run(["ninja", "-C", build, "-n", os.path.basename(exe)], capture_output=True, text=True)
        if dry.returncode != 0:
            return f"ninja cannot tell whether {exe} is up to date:\n{dry.stdout}{dry.stderr}"
        steps = [line for line in dry.stdout.splitlines() if line.startswith("[")]
        if steps:
            return (f"{exe} is older than its sources ({len(steps)} build steps to go, the first: "
                    f"{steps[0]}): {HOW}")
        return None
    newest, which = newest_source()
    if os.path.getmtime(exe) < newest:
        return f"{exe} is older than {os.path.relpath(which, ROOT)}: {HOW}"
    return None


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    problem = main(sys.argv[1])
    if problem:
        sys.exit("stale oracle: " + problem)
    print(f"{sys.argv[1]} is up to date")
