#!/usr/bin/env python3
"""Times a conversion through MiruWav.exe's window against kva2wav.exe -j1, both under Wine.

The window is driven as in the end-to-end tests: 変換, the archive chosen in the real open
dialog; the clock runs from the status line naming the archive (it has been recognised) until the
final message box shows, so the dialog's own closing is left out. kva2wav.exe reports its own time
for the archive, which leaves Wine's start-up out on that side. The runs alternate; medians and
the best runs are printed with their ratios. Prints figures only; never fails on a target.

  window_speed.py --build BUILD_WIN32 [--entries N] [--entry-size BYTES] [--rounds R] [--dpi DPI]
                  [--work DIR]

--dpi sets Wine's display resolution (LogPixels) for both programs, so that the window is timed
laid out and drawn at that scale.

Wine looks up each new file name by reading the whole folder, so its time per file grows with the
folder; the default archive (3,000 entries of 1 KiB) keeps a run to seconds.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from fixtures import Sound, build_archive  # noqa: E402
from run_e2e import CONVERTING, DONE_TEXT, App, Driver, Wine, check_equal, wait_for  # noqa: E402


def window_run(wine, driver, exe, folder, archive):
    app = App(wine, driver, exe, folder)
    try:
        client = driver.ask("layout")[6:8]
        print(f"  window client area {client[0]} x {client[1]}", flush=True)
        app.open_dialog()
        app.navigate(os.path.dirname(archive))
        driver.ask('dialog-ok "%s"' % os.path.basename(archive))
        # From the status line naming the archive (the run has recognised it) to the final box.
        wait_for(app.state, "the run to start", lambda state: state.label == CONVERTING + os.path.basename(archive),
                 timeout=600)
        began = time.monotonic()
        caption, text, _ = app.wait_box()
        seconds = time.monotonic() - began
        check_equal(text, DONE_TEXT, "final message")
        app.press_box_ok()
        app.quit()
        return seconds
    finally:
        app.kill()


def cli_run(wine, cli, out, archive):
    result = subprocess.run(["wine", cli, "-j1", "-o", out, archive], env=wine.env, capture_output=True,
                            timeout=3600, check=True)
    match = re.search(rb" in ([\d.]+) s\)", result.stdout)
    return float(match.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the win32 build folder")
    parser.add_argument("--entries", type=int, default=3000)
    parser.add_argument("--entry-size", type=int, default=1024)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--dpi", type=int, default=96, help="display resolution for the run (default 96)")
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-window"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    archive = os.path.join(work, "input", "small.kva")
    os.makedirs(os.path.dirname(archive))
    samples = max(0, args.entry_size - 56)
    sounds = [Sound(b"se%05d.dat" % i, 1, 22050, 16, bytes((i + k) & 0xFF for k in range(samples)))
              for i in range(args.entries)]
    with open(archive, "wb") as f:
        f.write(build_archive(sounds))

    wine = Wine(work)
    driver = None
    times = {"window": [], "cli": []}
    try:
        wine.start()
        if args.dpi != 96:
            wine.set_dpi(args.dpi)
        driver = Driver(wine, os.path.join(build, "e2e_driver.exe"))
        for n in range(args.rounds):
            order = ["window", "cli"] if n % 2 == 0 else ["cli", "window"]
            for kind in order:
                folder = os.path.join(work, f"{kind}-{n}")
                if kind == "window":
                    seconds = window_run(wine, driver, os.path.join(build, "MiruWav.exe"), folder, archive)
                else:
                    seconds = cli_run(wine, os.path.join(build, "kva2wav.exe"), folder, archive)
                times[kind].append(seconds)
                print(f"  round {n + 1} {kind:6} {seconds:.3f} s", flush=True)
                shutil.rmtree(folder, ignore_errors=True)
    finally:
        if driver:
            driver.close()
        wine.close()
    window = statistics.median(times["window"])
    cli = statistics.median(times["cli"])
    print(f"archive: {args.entries} entries of {args.entry_size} bytes, display at {args.dpi} dpi")
    print(f"MiruWav.exe window   median {window:.3f} s")
    print(f"kva2wav.exe -j1      median {cli:.3f} s")
    ratio = window / cli
    print(f"window / kva2wav -j1 = {ratio:.2f}x (target <= 1.10x): {'target met' if ratio <= 1.10 else 'target missed'}")
    # Other work on the machine only adds time, so the best runs are the steadiest comparison.
    best = min(times["window"]) / min(times["cli"])
    print(f"best of each: window {min(times['window']):.3f} s, kva2wav -j1 {min(times['cli']):.3f} s, "
          f"{best:.2f}x: {'target met' if best <= 1.10 else 'target missed'}")


if __name__ == "__main__":
    main()
