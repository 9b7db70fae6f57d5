#!/usr/bin/env python3
"""The peak working set of MiruWav.exe's window converting one 3 GiB sound entry under Wine.

The archive is make_archive's sparse "huge" shape: one sound entry of 3 GiB whose samples are a
hole, so it takes no disk; the WAV file written is real (3 GiB), and is deleted afterwards. The
window is driven as the end-to-end tests drive it (変換, the archive chosen in the real open
dialog) on a virtual display and a Wine prefix of its own. Wine's working set of a process is its
resident set on Linux, so the figure is the process's peak resident set (VmHWM), read just before
the window is closed. Prints figures only; never fails on a target.

  window_memory.py --build BUILD_WIN32 --make-archive MAKE_ARCHIVE [--work DIR]
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from run_e2e import DONE_TEXT, App, Driver, Wine, check_equal, tear_down  # noqa: E402

TARGET_MIB = 64
ENTRY_BYTES = 3 << 30


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def program_pid(app):
    """The Linux process that runs MiruWav.exe: Wine's loader becomes it, or starts it."""
    for pid in [app.process.pid] + [int(p) for p in os.listdir("/proc") if p.isdigit()]:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"MiruWav.exe" in f.read() and status_kib(pid, "VmHWM") is not None:
                    return pid
        except OSError:
            continue
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the win32 build folder")
    parser.add_argument("--make-archive", required=True, help="a native make_archive")
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-window-memory"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "input"))
    archive = os.path.join(work, "input", "huge.kva")
    subprocess.run([args.make_archive, "--shape", "huge", archive], check=True)
    disk = os.stat(archive).st_blocks * 512
    print(f"archive: {os.path.getsize(archive)} bytes, {disk} on disk")

    wine = Wine(work)
    driver = None
    app = None
    try:
        wine.start()
        driver = Driver(wine, os.path.join(build, "e2e_driver.exe"))
        folder = os.path.join(work, "app")
        app = App(wine, driver, os.path.join(build, "MiruWav.exe"), folder)
        pid = program_pid(app)
        print(f"MiruWav.exe is process {pid}, {status_kib(pid, 'VmHWM')} KiB at its peak before the run")
        app.open_dialog()
        app.navigate(os.path.dirname(archive))
        # From the choice to the final message: the window answers nothing while it is inside the
        # one entry, so the start of the run cannot be seen apart from the dialog's closing.
        began = time.monotonic()
        driver.ask('dialog-ok "%s"' % os.path.basename(archive))
        _, text, _ = app.wait_box(timeout=3600)
        seconds = time.monotonic() - began
        check_equal(text, DONE_TEXT, "final message")
        peak = status_kib(pid, "VmHWM")
        written = os.path.getsize(os.path.join(folder, "huge", "se00001.wav"))
        app.press_box_ok()
        app.quit()
        print(f"converted in {seconds:.1f} s, {written} bytes written "
              f"(expected {ENTRY_BYTES - 12})")
        mib = peak / 1024
        verdict = "target met" if mib < TARGET_MIB else "target missed"
        print(f"peak working set {mib:.1f} MiB (target < {TARGET_MIB} MiB): {verdict}")
    finally:
        tear_down(wine, driver, app)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
