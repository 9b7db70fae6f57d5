#!/usr/bin/env python3
"""End-to-end tests of the real MiruWav.exe under Wine on a virtual X display.

The program runs in a fresh Wine prefix of its own, one scratch folder per case; e2e_driver.exe
(run under the same Wine) presses its buttons, fills its open dialog and reads its window, its
progress bars and its message boxes. The WAV files written are compared byte for byte and one
is read back with Python's wave module.

Every wait polls for something that stays once it has happened, so that no poll can step over
it: a window the test has yet to act on, a window gone by its handle (a new box may already stand
in its place), or a point in a batch reached or passed; a point passed fails at once. Nothing
sleeps but the poll.

  run_e2e.py --exe MiruWav.exe --driver e2e_driver.exe --work DIR [--screenshots DIR] [cases...]
"""
import argparse
import os
import queue
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import traceback
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from fixtures import Other, Sound, build_archive, kva, many_sounds, tone  # noqa: E402

IDLE_TEXT = "変換ボタンを押してファイルを選択してください。"
CONVERTING = "変換中．．．"
DONE_TEXT = "変換終了しました。"
STOPPED_TEXT = "変換中止しました。"
BOX_CAPTION = "Miruwav"
WRONG_TYPE_TEXT = "'InstallDir' のデータ型が不正です."
REG_KEY = r"HKCU\Software\TARVEN\MIRU"
# Hang guards only: every wait ends as soon as its condition holds.
WAIT = 60
PROCESS_WAIT = 120


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def unescape(field):
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and i + 1 < len(field):
            out.append({"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def windows_path(path):
    """The Wine name of a Linux path, through the Z: drive (checked to map to /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    """A virtual display and a fresh Wine prefix, both torn down by close()."""

    def __init__(self, work):
        self.work = work
        self.xvfb = None
        self.env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("WINESERVER", None)
        self.env["WINEPREFIX"] = os.path.join(work, "wineprefix")

    def start(self):
        # -displayfd lets Xvfb pick a free display number and tell us which.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                check(chunk, "Xvfb did not report a display")
                number += chunk
        self.env["DISPLAY"] = ":" + number.decode().strip()
        prefix = self.env["WINEPREFIX"]
        shutil.rmtree(prefix, ignore_errors=True)
        # The project's own prefix set-up (Japanese font links for Wine's dialogs) when there is one.
        setup = os.path.join(HERE, "..", "..", "scripts", "wine-prefix.sh")
        self.run(["bash", setup, prefix] if os.path.exists(setup) else ["wineboot", "-i"], timeout=240)
        check(os.path.realpath(os.path.join(prefix, "dosdevices", "z:")) == "/", "Z: does not map to /")

    def run(self, args, timeout=60, cwd=None):
        return subprocess.run(args, env=self.env, cwd=cwd, timeout=timeout, check=True,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def popen(self, args, **kwargs):
        return subprocess.Popen(args, env=self.env, **kwargs)

    def reg_set(self, kind, data):
        self.run(["wine", "reg", "add", REG_KEY, "/v", "InstallDir", "/t", kind, "/d", data, "/f"])

    def reg_clear(self):
        subprocess.run(["wine", "reg", "delete", REG_KEY, "/f"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def set_dpi(self, dpi):
        """The display's resolution from the next start of Wine: ends every Wine process first."""
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for key in (r"HKCU\Control Panel\Desktop",
                    r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts"):
            self.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"])
        self.run(["wineserver", "-w"])

    def screenshot(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["import", "-display", self.env["DISPLAY"], "-window", "root", path], timeout=60,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        for args in (["wineserver", "-k"], ["wineserver", "-w"]):
            subprocess.run(args, env=self.env, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Over a gigabyte, and made afresh by every run.
        shutil.rmtree(self.env["WINEPREFIX"], ignore_errors=True)
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()


class Driver:
    """e2e_driver.exe, kept running: one command line out, one answer line back."""

    def __init__(self, wine, exe):
        self.wine, self.exe = wine, exe
        self.process = wine.popen(["wine", exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.decode("utf-8").rstrip("\n"))
        self.lines.put(None)

    def ask(self, command):
        self.process.stdin.write((command + "\n").encode("utf-8"))
        self.process.stdin.flush()
        try:
            line = self.lines.get(timeout=WAIT)
        except queue.Empty:
            raise Failure(f"driver gave no answer to {command!r}")
        check(line is not None, "driver ended")
        check(line.startswith("OK"), f"driver: {command!r} -> {line!r}")
        rest = line[3:]
        return [unescape(field) for field in rest.split("\t")] if rest else []

    def restart_at_dpi(self, dpi):
        """Ends the driver, so that Wine can end, sets the resolution and starts the driver again."""
        self.close()
        self.wine.set_dpi(dpi)
        self.__init__(self.wine, self.exe)

    def try_ask(self, command):
        """The answer's fields, or None for an ERR answer."""
        try:
            return self.ask(command)
        except Failure as failure:
            if "-> 'ERR" in str(failure):
                return None
            raise

    def close(self):
        try:
            self.process.stdin.write(b"quit\n")
            self.process.stdin.flush()
            self.process.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.process.kill()


class State:
    def __init__(self, fields):
        check_equal(len(fields), 9, "state fields")
        self.label = fields[0]
        self.start, self.stop = fields[1] == "1", fields[2] == "1"
        self.file = tuple(int(v) for v in fields[3:6])  # position, min, max
        self.arc = tuple(int(v) for v in fields[6:9])

    @property
    def idle(self):
        return self.label == IDLE_TEXT and self.start and not self.stop

    def __repr__(self):
        return f"State({self.label!r}, start={self.start}, stop={self.stop}, file={self.file}, arc={self.arc})"


def wait_for(probe, what, accept=bool, timeout=WAIT):
    """Polls probe() until accept() takes what it returns, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if accept(value):
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.02)


class App:
    """One run of MiruWav.exe, copied into its own scratch folder so that output lands there."""

    def __init__(self, wine, driver, exe, folder, args=(), desktop=None):
        self.wine = wine
        self.driver = driver
        self.folder = folder
        self.dialogs, self.pressed, self.box_handle = set(), set(), None
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "MiruWav.exe")
        if not (os.path.exists(target) and os.path.samefile(exe, target)):  # else it runs where it is
            shutil.copy(exe, target)
        self.app_dir = windows_path(folder) + "\\"
        self.log = open(folder + ".log", "wb")
        # On Wine's own virtual desktop (explorer starts it there), Wine draws the frame and caption.
        command = ["wine", self.app_dir + "MiruWav.exe", *args]
        if desktop:
            command = ["wine", "explorer", f"/desktop={desktop},1024x768"] + command[1:]
        self.process = wine.popen(command, cwd=folder, stdout=self.log, stderr=self.log)
        if desktop:
            wait_for(lambda: self.driver.try_ask("desktop " + desktop) is not None or self.ended(), "the desktop")
        wait_for(lambda: self.driver.ask("find") != ["none"] or self.ended(), "the main window")
        check(not self.ended(), f"MiruWav.exe ended at start with {self.process.returncode}")

    def ended(self):
        return self.process.poll() is not None

    def state(self):
        return State(self.driver.ask("state"))

    def check_idle(self, when):
        state = self.state()
        check(state.idle, f"{when}: not idle: {state}")
        return state

    def wait_idle(self):
        try:
            return wait_for(self.state, "the idle window", lambda state: state.idle)
        except Failure as failure:
            raise Failure(f"{failure}: {self.state()}, other windows {self.others()}")

    def others(self):
        fields = self.driver.ask("windows")
        return [tuple(fields[i:i + 2]) for i in range(1, len(fields), 2)]

    def dialog(self):
        """The open dialog shown now, as (handle, current folder), or None."""
        fields = self.driver.ask("dialog")
        return None if fields == ["none"] else tuple(fields)

    def open_dialog(self):
        """Presses 変換 and returns the dialog's current folder."""
        self.driver.ask("click start")
        # A dialog of an earlier 変換 is one this press did not open, though still on its way out.
        handle, folder = wait_for(self.dialog, "the open dialog",
                                  lambda dialog: dialog is not None and dialog[0] not in self.dialogs)
        self.dialogs.add(handle)
        state = self.state()
        check(not state.start and not state.stop, f"dialog open: buttons should both be disabled: {state}")
        check_equal(state.label, IDLE_TEXT, "label while the dialog is open")
        return folder

    def navigate(self, folder):
        """Types a folder's path into the open dialog's name box, as a person would, to go there."""
        self.driver.ask("dialog-ok " + windows_path(folder))
        wait_for(self.dialog, f"the dialog to show {folder}",
                 lambda dialog: dialog is not None and dialog[1].rstrip("\\").lower() == windows_path(folder).lower())

    def box(self):
        """The message box shown now, as (handle, caption, text, has icon), or None."""
        fields = self.driver.ask("box")
        return None if fields == ["none"] else (fields[0], fields[1], fields[2], fields[3] == "1")

    def wait_box(self, timeout=WAIT):
        """The next box: one the test has not pressed yet. Returns (caption, text, has icon)."""
        box = wait_for(self.box, "a message box", lambda box: box is not None and box[0] not in self.pressed,
                       timeout)
        self.box_handle = box[0]
        return box[1:]

    def press_box_ok(self):
        """Presses OK on the box wait_box returned and waits until that box, by its handle, has gone."""
        check(self.box_handle is not None, "no box to press: wait for it first")
        handle, self.box_handle = self.box_handle, None
        self.driver.ask("box-ok " + handle)
        self.pressed.add(handle)
        wait_for(lambda: self.driver.ask("gone " + handle) == ["1"], "the message box to close")

    def wait_converting(self, name, entries=1, later=()):
        """The batch converting `name` with at least `entries` on the entry bar; returns the state.

        A point in a batch can be passed between two polls, so this fails at once when it sees the
        batch beyond it: converting one of the `later` archives, a new box up, the window idle
        again after converting, or the program ended."""
        label = CONVERTING + name
        later = {CONVERTING + other for other in later}
        busy = False

        def probe():
            nonlocal busy
            state = self.state()
            if state.label == label and state.file[0] >= entries:
                return state
            box = self.box()
            if (state.label in later or (box is not None and box[0] not in self.pressed) or
                    (busy and state.idle) or self.ended()):
                raise Failure(f"the batch went past entry {entries} of {name} between two looks: {state}, box {box}")
            busy = busy or not state.idle
            return None

        return wait_for(probe, f"entry {entries} of {name}", lambda state: state is not None)

    def screenshot(self, path, waiting=True):
        """A picture of the display once the program has drawn what it has pending; `waiting`:
        the program waits (idle, in the dialog or a box), so its drawing is shown when it waits."""
        self.driver.ask("paint idle" if waiting else "paint")
        self.wine.screenshot(path)

    def wait_exit(self):
        try:
            code = self.process.wait(timeout=PROCESS_WAIT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure("MiruWav.exe did not end")
        self.log.close()
        return code

    def quit(self):
        """Closes the idle window the normal way; the process must end with 0."""
        self.driver.ask("close")
        check_equal(self.wait_exit(), 0, "exit code after closing the window")

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait(timeout=30)


def place_archives(folder, archives):
    os.makedirs(folder, exist_ok=True)
    for name, entries in archives.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(build_archive(entries))


def check_output(folder, sounds):
    """folder holds exactly the sounds' WAV files, each byte for byte what it must be."""
    expected = {}
    for sound in sounds:
        expected[sound.output_name()] = sound.expected_wav()  # a later entry of a name overwrites
    check(os.path.isdir(folder), f"output folder {folder} missing")
    present = sorted(os.listdir(folder))
    if present != sorted(expected):
        missing = sorted(set(expected) - set(present))
        extra = sorted(set(present) - set(expected))
        raise Failure(f"files in {folder}: missing {missing[:5]} ({len(missing)}), extra {extra[:5]} ({len(extra)})")
    for name in present:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        check(data == expected[name], f"{name}: {len(data)} bytes differ from the {len(expected[name])} expected")


def check_wave_reads(path, sound):
    with wave.open(path, "rb") as w:
        check_equal((w.getnchannels(), w.getframerate(), w.getsampwidth() * 8),
                    (sound.channels, sound.rate, sound.bits), f"wave params of {path}")
        frames = w.readframes(w.getnframes())
    check_equal(frames, sound.samples, f"wave frames of {path}")


WS_THICKFRAME, WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_SYSMENU = 0x00040000, 0x00010000, 0x00020000, 0x00080000
CONTROL_BOXES = [  # id: left, top, width, height in the client area
    (102, (64, 123, 71, 33)),
    (103, (198, 123, 72, 33)),
    (104, (38, 56, 289, 17)),
    (105, (38, 88, 289, 17)),
]


def check_layout(app):
    fields = [int(v) for v in app.driver.ask("layout")]
    screen_w, screen_h, left, top, width, height = fields[:6]
    check(abs(left - (screen_w - width) // 2) <= 1 and abs(top - (screen_h - height) // 2) <= 1,
          f"window at {left},{top} size {width}x{height} is not centred on {screen_w}x{screen_h}")
    fields = fields[6:]
    check_equal(tuple(fields[:2]), (357, 163), "client area")
    style = fields[2]
    check_equal((bool(style & WS_SYSMENU), bool(style & WS_MINIMIZEBOX), bool(style & WS_MAXIMIZEBOX),
                 bool(style & WS_THICKFRAME)), (True, True, False, False),
                "system menu, minimise box, no maximise box, fixed size")
    boxes = {101 + i: tuple(fields[3 + 4 * i:7 + 4 * i]) for i in range(5)}
    # The label sizes itself to its text from a fixed left edge.
    check_equal(boxes[101][:2], (26, 19), "label's top left corner")
    check(boxes[101][2] > 0 and boxes[101][3] > 0, f"label has no size: {boxes[101]}")
    for control, expected in CONTROL_BOXES:
        check_equal(boxes[control], expected, f"place of control {control}")


# ---- cases -----------------------------------------------------------------------------------

def case_batch_in_data_folder(ctx):
    """Two archives picked by name in the dialog, which opens in the game's data folder."""
    game = os.path.join(ctx.folder, "game")
    data = os.path.join(game, "Miru", "Data")
    first = [
        Sound(b"se01.snd", 1, 11025, 8, tone(300, 1, 8, 1)),
        Sound("ソ音.dat".encode("cp932"), 2, 22050, 16, tone(200, 2, 16, 2)),  # trail byte 0x5C
        Other(b"readme.txt", b"not a sound at all"),
        Sound(b"bgm", 2, 44100, 16, tone(441, 2, 16, 3)),
        Sound(b"ab\x00cd.x", 1, 8000, 16, tone(10, 1, 16, 4)),
    ]
    second = [
        Sound(b"empty.snd", 1, 8000, 8, b""),
        Sound(b"v1.snd", 1, 16000, 16, tone(160, 1, 16, 5)),
        Sound(b"v1.alt", 2, 8000, 8, tone(80, 2, 8, 6)),  # same output name: overwrites v1.wav
        Other(b"tiny", b"WAV"),
        Sound(b"v2.", 1, 48000, 16, tone(48, 1, 16, 7)),
    ]
    place_archives(data, {"a.kva": first, "ソ音.kva": second})
    ctx.wine.reg_set("REG_SZ", windows_path(game))
    app = ctx.start()
    state = app.check_idle("at start")
    check_equal((state.file, state.arc), ((0, 0, 100), (0, 0, 100)), "progress bars at start")
    check_layout(app)
    app.screenshot(os.path.join(ctx.shots, "idle.png"))

    folder = app.open_dialog()
    check_equal(folder.rstrip("\\").lower(), (windows_path(data)).lower(), "dialog's initial folder")
    app.screenshot(os.path.join(ctx.shots, "dialog.png"))
    app.driver.ask('dialog-ok "a.kva" "ソ音.kva"')
    check_equal(app.wait_box(), (BOX_CAPTION, DONE_TEXT, False), "final message box")
    app.screenshot(os.path.join(ctx.shots, "done-box.png"))
    state = app.state()
    check_equal(state.arc, (2, 0, 2), "archive bar at the end")
    check_equal(state.file, (5, 0, 5), "entry bar at the end")
    app.press_box_ok()
    app.wait_idle()
    app.quit()

    check_output(os.path.join(ctx.folder, "a"), [e for e in first if isinstance(e, Sound)])
    check_output(os.path.join(ctx.folder, "ソ音"), [e for e in second if isinstance(e, Sound)])
    check_wave_reads(os.path.join(ctx.folder, "a", "ソ音.wav"), first[1])
    check_equal(sorted(os.listdir(ctx.folder)), sorted(["MiruWav.exe", "a", "game", "ソ音"]), "case folder")
    check_equal(sorted(os.listdir(data)), sorted(["a.kva", "ソ音.kva"]), "data folder (archives untouched)")


def case_cancel(ctx):
    """Cancelling the dialog leaves the window idle and writes nothing."""
    ctx.wine.reg_clear()
    place_archives(ctx.folder, {"c.kva": [Sound(b"x.snd", 1, 8000, 8, b"\x01\x02")]})
    app = ctx.start()
    app.check_idle("at start")
    app.open_dialog()
    app.driver.ask("dialog-cancel")
    app.wait_idle()
    check_equal(app.others(), [], "windows after cancel")
    state = app.state()
    check_equal((state.file, state.arc), ((0, 0, 100), (0, 0, 100)), "progress bars after cancel")
    app.quit()
    check_equal(sorted(os.listdir(ctx.folder)), ["MiruWav.exe", "c.kva"], "case folder")


def case_stop(ctx):
    """中止 during the first of three archives: the other two are never touched."""
    data = os.path.join(ctx.folder, "inst", "Miru", "Data")
    big = many_sounds(20000)
    place_archives(data, {"big.kva": big, "two.kva": many_sounds(3, "t"), "three.kva": many_sounds(3, "u")})
    ctx.wine.reg_set("REG_SZ", windows_path(os.path.join(ctx.folder, "inst")))
    app = ctx.start()
    app.open_dialog()
    app.driver.ask('dialog-ok "big.kva" "two.kva" "three.kva"')
    state = app.wait_converting("big.kva", later=("two.kva", "three.kva"))
    check(not state.start and state.stop, f"converting: buttons wrong: {state}")
    check_equal((state.file[1:], state.arc), ((0, 20000), (0, 0, 3)), "bars while converting")
    app.driver.ask("click stop")
    # Read after the click was posted, the label shows where the window was when it took it.
    state = app.state()
    check_equal(state.label, CONVERTING + "big.kva", "label when the stop arrived")
    check_equal(app.wait_box(), (BOX_CAPTION, STOPPED_TEXT, False), "final message box")
    state = app.state()
    check_equal(state.arc, (0, 0, 3), "archive bar after the stop")
    done = state.file[0]
    check(0 < done < len(big), f"stopped after {done} of {len(big)} entries")
    app.press_box_ok()
    app.wait_idle()
    app.quit()
    check_output(os.path.join(ctx.folder, "big"), big[:done])
    for name in ("two", "three"):
        check(not os.path.exists(os.path.join(ctx.folder, name)), f"{name} was converted after the stop")


def case_wrong_registry_type(ctx):
    """InstallDir of a type other than text: the failure box, no dialog, idle again."""
    app = ctx.start()
    for kind, value in (("REG_DWORD", "7"), ("REG_BINARY", "5a5a")):
        ctx.wine.reg_set(kind, value)
        app.driver.ask("click start")
        check_equal(app.wait_box(), (BOX_CAPTION, WRONG_TYPE_TEXT, True), f"failure box for {kind}")
        check_equal(app.driver.ask("dialog"), ["none"], f"open dialog with {kind}")
        check_equal(len(app.others()), 1, f"windows besides the main one with {kind}")
        app.press_box_ok()
        app.wait_idle()
        check_equal(app.others(), [], f"windows after the failure box for {kind}")
    # A text value again, expandable and ending in a backslash: the dialog opens there.
    folder = os.path.join(ctx.folder, "later")
    os.makedirs(os.path.join(folder, "Miru", "Data"))
    ctx.wine.reg_set("REG_EXPAND_SZ", windows_path(folder) + "\\")
    check_equal(app.open_dialog().rstrip("\\").lower(), windows_path(os.path.join(folder, "Miru", "Data")).lower(),
                "dialog folder after the failures")
    app.driver.ask("dialog-cancel")
    app.wait_idle()
    app.quit()
    check_equal(sorted(os.listdir(ctx.folder)), ["MiruWav.exe", "later"], "case folder")


BAD_OUTPUTS = [
    # (label, bad entry name, file name in the message, folder to create beforehand)
    ("folder in the way", b"s2.snd", "s2.wav", "s2.wav"),
]


def case_output_cannot_be_created(ctx):
    """The third entry's file cannot be created: the box names it, then the process ends with 1."""
    for index, (label, bad_name, shown, in_way) in enumerate(BAD_OUTPUTS):
        folder = os.path.join(ctx.folder, f"v{index}")
        good = many_sounds(2, "g")
        entries = good + [Sound(bad_name, 1, 8000, 8, b"\x10" * 4000)] + many_sounds(2, "h")
        os.makedirs(folder)
        place_archives(folder, {"bad.kva": entries})
        out = os.path.join(folder, "app", "bad")
        if in_way:
            os.makedirs(os.path.join(out, in_way))
        ctx.wine.reg_clear()
        app = ctx.start(os.path.join(folder, "app"))
        app.open_dialog()
        app.driver.ask("dialog-ok " + windows_path(os.path.join(folder, "bad.kva")))
        path = app.app_dir + "bad\\" + shown
        check_equal(app.wait_box(), (BOX_CAPTION, f"ファイルオープンエラー！\n{path}\n終了します。", False),
                    f"{label}: message box")
        state = app.state()
        check(not state.start and state.stop and state.label == CONVERTING + "bad.kva",
              f"{label}: not converting under the box: {state}")
        app.press_box_ok()
        check_equal(app.wait_exit(), 1, f"{label}: exit code")
        if in_way:
            check(os.path.isdir(os.path.join(out, in_way)), f"{label}: the folder in the way is gone")
            os.rmdir(os.path.join(out, in_way))
        # The two entries before the bad one are complete; nothing of it or after it exists.
        check_output(out, good)


def case_close_during_batch(ctx):
    """WM_CLOSE mid-batch: the batch runs to its end, then the process ends with 0."""
    data = os.path.join(ctx.folder, "inst", "Miru", "Data")
    long_one = many_sounds(1000)
    after = [Sound(b"last.snd", 2, 22050, 16, tone(100, 2, 16, 9))]
    place_archives(data, {"long.kva": long_one, "after.kva": after})
    ctx.wine.reg_set("REG_SZ", windows_path(os.path.join(ctx.folder, "inst")))
    app = ctx.start()
    app.open_dialog()
    app.driver.ask('dialog-ok "long.kva" "after.kva"')
    # A fifth of the way in, the entry bar shows; the picture is taken there.
    app.wait_converting("long.kva", len(long_one) // 5, later=("after.kva",))
    app.screenshot(os.path.join(ctx.shots, "mid-batch.png"), waiting=False)
    app.driver.ask("close")
    # Read after WM_CLOSE was posted: the window took it no later than it showed this, with
    # after.kva still to come.
    state = app.state()
    check(state.label == CONVERTING + "long.kva", f"the close was meant to reach the window mid-batch: {state}")
    check_equal(app.wait_exit(), 0, "exit code")
    check_output(os.path.join(ctx.folder, "long"), long_one)
    check_output(os.path.join(ctx.folder, "after"), after)


def case_last_not_an_archive(ctx):
    """The last file is not an archive: no final box, the window goes idle."""
    ctx.wine.reg_clear()
    sounds = many_sounds(2)
    place_archives(ctx.folder, {"ok.kva": sounds})
    with open(os.path.join(ctx.folder, "junk.kva"), "wb") as f:
        f.write(b"ARCFORM1 ZELM \x1a\x00" + bytes(16))
    app = ctx.start(os.path.join(ctx.folder, "app"))
    app.open_dialog()
    app.navigate(ctx.folder)
    app.driver.ask('dialog-ok "ok.kva" "junk.kva"')
    # Had a final box been shown, the window would stay converting until it closed.
    app.wait_idle()
    check_equal(app.others(), [], "windows after the batch")
    # Read from outside while the window turns idle, the bar may lag by a moment; it must get there.
    try:
        wait_for(app.state, "the archive bar at 2 of 2", lambda state: state.idle and state.arc == (2, 0, 2))
    except Failure as failure:
        raise Failure(f"{failure}: {app.state()}")
    app.quit()
    check_output(os.path.join(ctx.folder, "app", "ok"), sounds)
    check_equal(sorted(os.listdir(os.path.join(ctx.folder, "app"))), ["MiruWav.exe", "ok"], "app folder")


def case_damaged_archive(ctx):
    """A copy cut short in its index: the sounds it still holds are written, then the read-error
    box names it, and the batch goes on with the next archive."""
    ctx.wine.reg_clear()
    sounds, after = many_sounds(3, "d"), many_sounds(2, "e")
    with open(os.path.join(ctx.folder, "a-cut.kva"), "wb") as f:
        f.write(build_archive(sounds)[:-3])  # into the last entry's name
    place_archives(ctx.folder, {"b-ok.kva": after})
    app = ctx.start(os.path.join(ctx.folder, "app"))
    app.open_dialog()
    app.navigate(ctx.folder)
    app.driver.ask('dialog-ok "a-cut.kva" "b-ok.kva"')
    path = windows_path(ctx.folder) + "\\a-cut.kva"
    check_equal(app.wait_box(), (BOX_CAPTION, "ファイル読み込みエラー！\n" + path, False), "read-error box")
    app.screenshot(os.path.join(ctx.shots, "damaged-box.png"))
    state = app.state()
    check_equal((state.label, state.file, state.arc), (CONVERTING + "a-cut.kva", (2, 0, 2), (0, 0, 2)),
                "window under the read-error box")
    app.press_box_ok()
    check_equal(app.wait_box(), (BOX_CAPTION, DONE_TEXT, False), "final message box")
    app.press_box_ok()
    app.wait_idle()
    app.quit()
    check_output(os.path.join(ctx.folder, "app", "a-cut"), sounds[:2])
    check_output(os.path.join(ctx.folder, "app", "b-ok"), after)


def case_index_too_large_for_memory(ctx):
    """An index of 2.25 GiB inside a sparse file, more than a 32-bit process can hold: the memory
    failure ends the process with 1 instead of leaving the window converting."""
    ctx.wine.reg_clear()
    path = os.path.join(ctx.folder, "huge.kva")
    with open(path, "wb") as f:
        f.write(kva.SIGNATURE + struct.pack("<IIII", 1, 32, 0x90000000, 0))
        f.truncate(0xA0000000)
    app = ctx.start(os.path.join(ctx.folder, "app"))
    app.open_dialog()
    app.driver.ask("dialog-ok " + windows_path(path))
    check_equal(app.wait_box(), (BOX_CAPTION, "メモリ確保できません！\n終了します。", False), "memory failure box")
    app.press_box_ok()
    check_equal(app.wait_exit(), 1, "exit code")
    check_equal(sorted(os.listdir(os.path.join(ctx.folder, "app"))), ["MiruWav.exe"], "app folder")


def case_names_written_safely(ctx):
    """Names Windows cannot hold: an entry named CON.snd comes out as _CON.wav, the folder of an
    archive whose base name ends in a dot and a space ends in "_" for each, and the batch goes on to
    its final message."""
    ctx.wine.reg_clear()
    device = [Sound(b"CON.snd", 1, 8000, 8, tone(40, 1, 8, 11)), Sound(b"x*y", 1, 8000, 8, tone(20, 1, 8, 12)),
              Sound(b"after.snd", 1, 8000, 16, tone(30, 1, 16, 13))]
    tail = [Sound(b"v2.", 1, 8000, 8, tone(50, 1, 8, 14)), Sound(b"a\x80", 1, 8000, 8, tone(60, 1, 8, 15))]
    later = many_sounds(2)
    place_archives(ctx.folder, {"dev.kva": device, "tail. .kva": tail, "later.kva": later})
    app = ctx.start(os.path.join(ctx.folder, "app"))
    app.open_dialog()
    app.navigate(ctx.folder)
    app.driver.ask('dialog-ok "dev.kva" "tail. .kva" "later.kva"')
    check_equal(app.wait_box(), (BOX_CAPTION, DONE_TEXT, False), "final message box")
    app.screenshot(os.path.join(ctx.shots, "device-name-done.png"))
    app.press_box_ok()
    app.wait_idle()
    app.quit()
    app_folder = os.path.join(ctx.folder, "app")
    # Windows would make the folder "tail. " as "tail", while the files' paths keep the dot and the space.
    check_equal(sorted(os.listdir(app_folder)), ["MiruWav.exe", "dev", "later", "tail__"], "app folder")
    written = {"dev": [("_CON.wav", device[0]), ("x_y.wav", device[1]), ("after.wav", device[2])],
               "tail__": [("a_80.wav", tail[1]), ("v2.wav", tail[0])]}
    for folder, files in written.items():
        out = os.path.join(app_folder, folder)
        check_equal(sorted(os.listdir(out)), sorted(name for name, _ in files), f"files of {folder}")
        for name, sound in files:
            with open(os.path.join(out, name), "rb") as f:
                check_equal(f.read(), sound.expected_wav(), name)
    check_wave_reads(os.path.join(app_folder, "dev", "_CON.wav"), device[0])
    check_wave_reads(os.path.join(app_folder, "tail__", "a_80.wav"), tail[1])
    check_output(os.path.join(app_folder, "later"), later)


def place_given_paths(folder):
    """An archive, a path that does not exist and a folder of two archives (and a stranger), as
    a user would give them; returns the paths and the sounds each archive's folder must hold."""
    first = many_sounds(3, "a")
    inside = {"x.kva": many_sounds(2, "x"), "Y.KVA": many_sounds(1, "y")}
    place_archives(folder, {"first.kva": first})
    place_archives(os.path.join(folder, "set"), inside)
    with open(os.path.join(folder, "set", "notes.txt"), "wb") as f:
        f.write(b"not an archive, not converted")
    paths = [os.path.join(folder, "first.kva"), os.path.join(folder, "gone.kva"), os.path.join(folder, "set")]
    return paths, {"first": first, "x": inside["x.kva"], "Y": inside["Y.KVA"]}


def check_given_batch(app, missing):
    """The batch over place_given_paths' paths: the missing one reported, then the end."""
    check_equal(app.wait_box(), (BOX_CAPTION, "ファイルオープンエラー！\n" + missing, False), "box for the missing path")
    state = app.state()
    check(not state.start and state.stop, f"converting under the box: {state}")
    check_equal(app.driver.ask("dialog"), ["none"], "open dialog during the batch")
    app.press_box_ok()
    check_equal(app.wait_box(), (BOX_CAPTION, DONE_TEXT, False), "final message box")
    check_equal(app.state().arc, (4, 0, 4), "archive bar at the end")
    app.press_box_ok()
    app.wait_idle()
    check_equal(app.others(), [], "windows after the batch")


def case_arguments(ctx):
    """Paths on the command line: converted at once, without the dialog; the window stays open."""
    ctx.wine.reg_clear()
    # A space and Japanese in the paths: quoted on the command line and split again by the program.
    paths, expected = place_given_paths(os.path.join(ctx.folder, "入力 フォルダ"))
    app = ctx.start(os.path.join(ctx.folder, "app"), args=[windows_path(p) for p in paths])
    check_given_batch(app, windows_path(paths[1]))
    check(not app.ended(), "the window closed after the batch")
    app.quit()
    for name, sounds in expected.items():
        check_output(os.path.join(ctx.folder, "app", name), sounds)
    check_equal(sorted(os.listdir(os.path.join(ctx.folder, "app"))), sorted(["MiruWav.exe", *expected]), "app folder")


def case_same_names(ctx):
    """Regression: archives of one name from different folders, given on the command line, wrote
    into one folder, the later one's line1.wav replacing the earlier one's. Each now has a folder of
    its own, in the order given; Windows takes Voice and voice for one name."""
    ctx.wine.reg_clear()
    given = [("A", "voice.kva", "voice", [Sound(b"line1.snd", 1, 8000, 16, tone(90, 1, 16, 21)),
                                          Sound(b"line2.snd", 1, 8000, 16, tone(70, 1, 16, 22))]),
             ("B", "voice.kva", "voice (2)", [Sound(b"line1.snd", 2, 11025, 8, tone(60, 2, 8, 23))]),
             ("C", "Voice.kva", "Voice (3)", [Sound(b"line1.snd", 1, 22050, 8, tone(50, 1, 8, 24)),
                                              Sound(b"line3.snd", 1, 22050, 16, tone(40, 1, 16, 25))])]
    paths = []
    for folder, name, _, sounds in given:
        place_archives(os.path.join(ctx.folder, folder), {name: sounds})
        paths.append(windows_path(os.path.join(ctx.folder, folder, name)))
    app_folder = os.path.join(ctx.folder, "app")
    app = ctx.start(app_folder, args=paths)
    check_equal(app.wait_box(), (BOX_CAPTION, DONE_TEXT, False), "final message box")
    check_equal(app.state().arc, (3, 0, 3), "archive bar at the end")
    app.press_box_ok()
    app.wait_idle()
    app.quit()
    check_equal(sorted(os.listdir(app_folder)), sorted(["MiruWav.exe", *(out for _, _, out, _ in given)]),
                "app folder")
    for _, _, out, sounds in given:
        check_output(os.path.join(app_folder, out), sounds)
        check_wave_reads(os.path.join(app_folder, out, "line1.wav"), sounds[0])


def xlib_python():
    """An interpreter with python3-xlib: this one, or the system's, where Debian installs it."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        probe = subprocess.run([candidate, "-c", "import Xlib"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            return candidate
    raise Failure("no Python with python3-xlib (scripts/setup.sh installs it)")


def drop(ctx, app, paths, at=(8, 6)):
    """Drags paths from outside Wine onto a point of the main window's client area (by default
    clear of every control) and drops them there; returns "accepted" or "refused", as the window
    answered."""
    x, y = (int(v) for v in app.driver.ask("client-origin"))
    done = subprocess.run([xlib_python(), os.path.join(HERE, "xdnd_source.py"), str(x + at[0]), str(y + at[1]), *paths],
                          env=ctx.wine.env, timeout=WAIT, capture_output=True, text=True)
    answer = done.stdout.strip()
    check(done.returncode == 0 and answer in ("accepted", "refused"), f"drag and drop: {answer} {done.stderr[-500:]}")
    return answer


def case_drop(ctx):
    """A real drag and drop from the X display: the dialog's batch over the dropped paths; while a
    batch converts, a drop is refused."""
    ctx.wine.reg_clear()
    # A space and Japanese in the paths: escaped in the dropped URIs and decoded by Wine.
    paths, expected = place_given_paths(os.path.join(ctx.folder, "入力 フォルダ"))
    app_folder = os.path.join(ctx.folder, "app")
    app = ctx.start(app_folder)
    app.check_idle("at start")
    # Onto the entry bar: a control is part of the window the files are dropped on.
    check_equal(drop(ctx, app, paths, at=(100, 64)), "accepted", "drop on the idle window")
    # Wine names a dropped Linux file through its drive for /.
    check_given_batch(app, windows_path(paths[1]))
    for name, sounds in expected.items():
        check_output(os.path.join(app_folder, name), sounds)

    big = many_sounds(20000, "b")
    place_archives(os.path.join(ctx.folder, "more"), {"big.kva": big, "late.kva": many_sounds(2, "l")})
    check_equal(drop(ctx, app, [os.path.join(ctx.folder, "more", "big.kva")]), "accepted", "drop of the long one")
    app.wait_converting("big.kva")
    check_equal(drop(ctx, app, [os.path.join(ctx.folder, "more", "late.kva")]), "refused", "drop while converting")
    state = app.state()
    check(state.stop and state.file[0] < len(big), f"still converting: {state}")
    app.driver.ask("click stop")
    check_equal(app.wait_box(), (BOX_CAPTION, STOPPED_TEXT, False), "final message box after the stop")
    app.press_box_ok()
    app.wait_idle()
    app.quit()
    check(not os.path.exists(os.path.join(app_folder, "late")), "the refused drop was converted")
    check_equal(sorted(os.listdir(app_folder)), sorted(["MiruWav.exe", "big", *expected]), "app folder")


DPIS = [96, 120, 144, 192]
FORM_CLIENT = (357, 163)
LABEL_BOX = (26, 19, 317, 16)  # its size follows its text
LABEL_FONT = 16


def mul_div(number, numerator, denominator):
    """Rounded half away from zero, as Windows' MulDiv rounds."""
    product = number * numerator
    quotient = (abs(product) + denominator // 2) // denominator
    return quotient if product >= 0 else -quotient


def scaled(box, dpi):
    return tuple(mul_div(v, dpi, 96) for v in box)


def check_near(actual, expected, what):
    if len(actual) != len(expected) or any(abs(a - e) > 1 for a, e in zip(actual, expected)):
        raise Failure(f"{what}: expected {expected} (within 1 pixel), got {tuple(actual)}")


def check_scaled_layout(app, dpi, when, centred=False):
    """The form's resource times dpi / 96: client area, controls; the label fits its text and the form.

    Returns the outer rectangle and the label's size."""
    fields = [int(v) for v in app.driver.ask("layout")]
    screen_w, screen_h, left, top, width, height = fields[:6]
    if centred:
        check(abs(left - (screen_w - width) // 2) <= 1 and abs(top - (screen_h - height) // 2) <= 1,
              f"{when}: window at {left},{top} size {width}x{height} is not centred on {screen_w}x{screen_h}")
    client = tuple(fields[6:8])
    check_near(client, scaled(FORM_CLIENT, dpi), f"{when}: client area")
    boxes = {101 + i: tuple(fields[9 + 4 * i:13 + 4 * i]) for i in range(5)}
    for control, expected in CONTROL_BOXES:
        check_near(boxes[control], scaled(expected, dpi), f"{when}: place and size of control {control}")
    label = boxes[101]
    check_near(label[:2], scaled(LABEL_BOX[:2], dpi), f"{when}: label's top left corner")
    check(label[0] + label[2] <= client[0] and label[1] + label[3] <= client[1],
          f"{when}: label {label} does not fit in the client area {client}")
    # Its height is the height of a line of its font, which is at least the font's own height.
    font = mul_div(LABEL_FONT, dpi, 96)
    check(font <= label[3] <= font * 3 // 2, f"{when}: label {label[3]} pixels high for a {font}-pixel font")
    return (left, top, width, height), label[2:]


def case_display_scales(ctx):
    """At 96, 120, 144 and 192 dpi the form is its resource times dpi / 96; WM_DPICHANGED lays it
    out again from the resource and the window takes the suggested rectangle."""
    label_widths = {}
    try:
        for dpi in DPIS:
            ctx.driver.restart_at_dpi(dpi)
            app = ctx.start(os.path.join(ctx.folder, f"at{dpi}"))
            app.check_idle(f"at {dpi} dpi")
            _, (label_widths[dpi], _) = check_scaled_layout(app, dpi, f"start at {dpi} dpi", centred=True)
            if dpi == DPIS[-1]:
                # Moving between monitors, there and back again, several times: nothing drifts.
                for target in [96, 144, 120, 192, 120, 96, 144, 192]:
                    suggested = tuple(int(v) for v in ctx.driver.ask(f"dpi-change {target}"))
                    outer, (width, _) = check_scaled_layout(app, target, f"moved from {dpi} to {target} dpi")
                    check_equal(outer, suggested, f"window after moving to {target} dpi")
                    check(abs(width - label_widths[target]) <= 1,
                          f"label {width} pixels wide after moving to {target} dpi, {label_widths[target]} at start")
                app.check_idle("after the moves")
            app.quit()
    finally:
        for app in ctx.apps:
            app.kill()
        ctx.driver.restart_at_dpi(96)
    # The label's text is drawn in a font of the resolution: as wide as at 96 dpi times the scale.
    for dpi in DPIS[1:]:
        expected = label_widths[96] * dpi / 96
        check(abs(label_widths[dpi] - expected) <= expected * 0.08,
              f"label {label_widths[dpi]} pixels wide at {dpi} dpi, {label_widths[96]} at 96 dpi")


SHOT_DPIS = [96, 144]


def case_screenshots_on_desktop(ctx):
    """What a person sees, frame and caption included, at 96 and 144 dpi: idle, the dialog, mid-batch
    and the final box, on Wine's virtual desktop."""
    try:
        for dpi in SHOT_DPIS:
            ctx.driver.restart_at_dpi(dpi)
            folder = os.path.join(ctx.folder, f"at{dpi}")
            game = os.path.join(folder, "game")
            data = os.path.join(game, "Miru", "Data")
            long_one = many_sounds(1500)
            last = [Sound("ソ音.dat".encode("cp932"), 2, 22050, 16, tone(200, 2, 16, 2))]
            place_archives(data, {"長い.kva": long_one, "b.kva": last})
            ctx.wine.reg_set("REG_SZ", windows_path(game))
            app = ctx.start(os.path.join(folder, "app"), desktop=f"shots{dpi}")
            try:
                def shot(name, waiting=True):
                    app.screenshot(os.path.join(ctx.shots, f"desktop-{dpi}dpi-{name}.png"), waiting)
                app.check_idle(f"at {dpi} dpi")
                check_scaled_layout(app, dpi, f"on the desktop at {dpi} dpi", centred=True)
                shot("idle")
                app.open_dialog()
                shot("dialog")
                app.driver.ask('dialog-ok "長い.kva" "b.kva"')
                app.wait_converting("長い.kva", len(long_one) // 4, later=("b.kva",))
                shot("mid-batch", waiting=False)
                # Read after the picture: b.kva was still to come when it was taken.
                state = app.state()
                check(state.label == CONVERTING + "長い.kva", f"the picture was meant to be mid-batch: {state}")
                check_scaled_layout(app, dpi, f"mid-batch at {dpi} dpi")
                check_equal(app.wait_box(), (BOX_CAPTION, DONE_TEXT, False), "final message box")
                shot("done-box")
                app.press_box_ok()
                app.wait_idle()
                # The desktop ends with the last program on it, the driver included.
                app.driver.ask("close")
                wait_for(lambda: app.driver.ask("alive") == ["0"], "the window to close")
                app.driver.ask("desktop Default")
                check_equal(app.wait_exit(), 0, "exit code after closing the window")
            finally:
                app.kill()
                ctx.driver.try_ask("desktop Default")
            check_output(os.path.join(folder, "app", "長い"), long_one)
            check_output(os.path.join(folder, "app", "b"), last)
    finally:
        for app in ctx.apps:
            app.kill()
        ctx.driver.restart_at_dpi(96)


CASES = [case_batch_in_data_folder, case_cancel, case_stop, case_wrong_registry_type,
         case_output_cannot_be_created, case_close_during_batch, case_last_not_an_archive,
         case_damaged_archive, case_index_too_large_for_memory, case_names_written_safely,
         case_arguments, case_same_names, case_drop, case_display_scales, case_screenshots_on_desktop]


class Context:
    def __init__(self, wine, driver, exe, folder, shots):
        self.wine, self.driver, self.exe, self.folder, self.shots = wine, driver, exe, folder, shots
        self.apps = []

    def start(self, folder=None, args=(), desktop=None):
        app = App(self.wine, self.driver, self.exe, folder or self.folder, args, desktop)
        self.apps.append(app)
        return app


def tear_down(wine, driver=None, app=None):
    """Ends a run of the program, the driver and Wine, whichever were started, the last first."""
    if app:
        app.kill()
    if driver:
        driver.close()
    wine.close()


def stop_on_sigterm(number, frame):
    raise SystemExit(f"signal {number}")  # so that the display and the prefix are still torn down


def main():
    signal.signal(signal.SIGTERM, stop_on_sigterm)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("cases", nargs="*", help="names of cases to run (default: all)")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shots = os.path.abspath(args.screenshots or os.path.join(work, "screenshots"))
    cases = [c for c in CASES if not args.cases or c.__name__[5:] in args.cases]

    os.makedirs(work, exist_ok=True)
    for entry in os.listdir(work):  # what an earlier run left
        path = os.path.join(work, entry)
        if entry.startswith("case-"):
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    passed = failed = 0
    wine = Wine(work)
    driver = None
    try:
        began = time.monotonic()
        wine.start()
        print(f"Wine prefix and display ready ({time.monotonic() - began:.1f} s)", flush=True)
        driver = Driver(wine, os.path.abspath(args.driver))
        for case in cases:
            name = case.__name__[5:]
            folder = os.path.join(work, "case-" + name)
            ctx = Context(wine, driver, os.path.abspath(args.exe), folder, shots)
            os.makedirs(folder)
            began = time.monotonic()
            try:
                case(ctx)
                print(f"PASS {name} ({time.monotonic() - began:.1f} s)", flush=True)
                passed += 1
            except Exception as error:  # a case's failure must not stop the others
                print(f"FAIL {name}: {error}", flush=True)
                if not isinstance(error, Failure):
                    traceback.print_exc()
                failed += 1
            finally:
                for app in ctx.apps:
                    app.kill()
    except Exception as error:
        print(f"FAIL setup: {error}", flush=True)
        traceback.print_exc()
        failed += 1
    finally:
        tear_down(wine, driver)
    print(f"{passed} passed, {failed} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
