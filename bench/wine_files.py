#!/usr/bin/env python3
"""Times kva2wav.exe -j1 under Wine on an archive of many small entries, against a candidate.

Wine looks a new file name up by reading the whole folder, so the time per file grows with the
number of files already written; what counts is how many such lookups of the big output folder
each file costs. Every run writes into a fresh empty folder; the programs alternate round by
round. kva2wav.exe reports its own time for the archive, so Wine's start-up is left out; the wall
time of the whole process is printed beside it. Prints figures only; never fails on a target.

  wine_files.py --build BUILD_WIN32 [-c CANDIDATE_KVA2WAV_EXE] [--entries N] [--entry-size BYTES]
                [--rounds R] [--work DIR]

With -c, the candidate (for example kva2wav.exe built from an earlier commit) is timed beside the
build's kva2wav.exe, and the ratio of their best times is set against the target of 0.6x.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from fixtures import Sound, build_archive  # noqa: E402

TARGET = 0.6


def run(env, exe, out, archive):
    began = time.monotonic()
    result = subprocess.run(["wine", exe, "-j1", "-o", out, archive], env=env, capture_output=True, timeout=3600)
    wall = time.monotonic() - began
    if result.returncode != 0:
        sys.exit(f"{exe} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    match = re.search(rb" in ([\d.]+) s\)", result.stdout)
    return float(match.group(1)), wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the win32 build folder (its kva2wav.exe is timed)")
    parser.add_argument("-c", "--candidate", help="another kva2wav.exe to time beside it")
    parser.add_argument("--entries", type=int, default=4000)
    parser.add_argument("--entry-size", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-wine-files"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    archive = os.path.join(work, "small.kva")
    samples = max(0, args.entry_size - 56)
    sounds = [Sound(b"se%05d.dat" % i, 1, 22050, 16, bytes((i + k) & 0xFF for k in range(samples)))
              for i in range(args.entries)]
    with open(archive, "wb") as f:
        f.write(build_archive(sounds))

    env = dict(os.environ, WINEDEBUG="-all")
    env.setdefault("WINEPREFIX", env.get("MIRUWAV_WINEPREFIX", os.path.expanduser("~/.local/share/miruwav/wine")))
    programs = {"build": os.path.join(build, "kva2wav.exe")}
    if args.candidate:
        programs["candidate"] = os.path.abspath(args.candidate)
    # Wine's own start-up (the prefix, the server) is paid once, before any timing.
    subprocess.run(["wine", programs["build"], "--version"], env=env, capture_output=True, timeout=600)

    print(f"archive: {args.entries} entries of {args.entry_size} bytes, kva2wav.exe -j1, "
          f"{args.rounds} rounds interleaved, WINEPREFIX={env['WINEPREFIX']}")
    for kind, exe in programs.items():
        print(f"  {kind:9} {exe}")
    times = {kind: [] for kind in programs}
    names = list(programs)
    for n in range(args.rounds):
        for i in range(len(names)):
            kind = names[(i + n) % len(names)]
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            seconds, wall = run(env, programs[kind], out, archive)
            files = len(os.listdir(os.path.join(out, "small")))
            times[kind].append(seconds)
            print(f"  round {n + 1} {kind:9} {seconds:8.3f} s (process {wall:.3f} s), {files} files", flush=True)
    shutil.rmtree(work, ignore_errors=True)
    for kind in names:
        print(f"{kind:9} best {min(times[kind]):.3f} s, all: " + ", ".join(f"{t:.3f}" for t in times[kind]))
    if args.candidate:
        ratio = min(times["build"]) / min(times["candidate"])
        verdict = "target met" if ratio <= TARGET else "target missed"
        print(f"build / candidate = {ratio:.2f}x (target <= {TARGET}x with the candidate built before the change): "
              f"{verdict}")


if __name__ == "__main__":
    main()
