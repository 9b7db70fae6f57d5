#!/usr/bin/env python3
"""Writes the archives the browser tests open and what kva2wav.exe makes of them under Wine.

Usage: expected.py WINE_RUN KVA2WAV_EXE DIR SET

SET is one of the tables below. The archives go into DIR/in (a name with a folder goes into that
folder of it), kva2wav.exe writes its files into DIR/out (except for the tables that are only
listed), and DIR/expected.json says, for each archive, what `kva2wav.exe --list` printed (its rows
and its line on standard error) and, for the whole run, every file written with its SHA-256.
Tables in SAMPLED have kva2wav.exe run only on the archives named there; tables in SEPARATE have
it run on each archive alone, so that each archive's own files are known (`separate` in the JSON:
each archive's tree inside its own folder), whatever the batch's folders.
"""
import hashlib
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cli"))
import kva  # noqa: E402

ROOT = os.path.join(HERE, "..", "..")

# "a", "b.dat" and "c" are sounds of 156, 96 and 86 bytes; the index takes 67 bytes.
DAMAGEABLE = [(b"a", kva.sound_entry(kva.pattern(100, 1))), (b"b.dat", kva.sound_entry(kva.pattern(40, 2))),
              (b"c", kva.sound_entry(kva.pattern(30, 3)))]


def demo(path):
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_demo.py"), path], check=True)


def put(data):
    def write(path):
        with open(path, "wb") as f:
            f.write(data)
    return write


def sparse(path, gap=(2 << 30) + (300 << 20), big=40 << 20):
    """An archive above 2 GiB that takes almost no disk: a sound before a hole of `gap` bytes (an
    entry of its own, all zeros, so not a sound), then a sound of `big` sample bytes that are
    holes too, two small sounds, and the index at the end."""
    entries = []
    with open(path, "wb") as f:
        f.write(b"\0" * 32)
        first = kva.sound_entry(kva.pattern(4000, 7))
        f.write(first)
        entries.append((b"before.snd", 32, len(first)))
        entries.append((b"hole.bin", f.tell(), gap))
        f.seek(gap, os.SEEK_CUR)
        head = kva.sound_entry(b"", channels=2, rate=44100)
        entries.append((b"past2g_big.snd", f.tell(), len(head) + big))
        f.write(head)
        f.seek(big, os.SEEK_CUR)
        for n in range(2):
            data = kva.sound_entry(kva.pattern(3000 + n, 20 + n))
            entries.append((b"past2g_%d.snd" % n, f.tell(), len(data)))
            f.write(data)
        index_offset = f.tell()
        index = b"".join(struct.pack("<IIIII", o, s, len(name) << 8, 0, 0) + name for name, o, s in entries)
        f.write(index)
        f.seek(0)
        f.write(kva.SIGNATURE + struct.pack("<IIII", len(entries), index_offset, len(index), 0))


def repeated(path, copies=4, samples=(1 << 30) + (100 << 20)):
    """A sparse archive of `copies` entries that share one sound of `samples` sample bytes, all
    holes: together they make more than 4 GiB of files from almost no disk."""
    head = kva.sound_entry(b"", channels=2, rate=44100)
    with open(path, "wb") as f:
        f.write(b"\0" * 32 + head)
        f.seek(samples, os.SEEK_CUR)
        index_offset = f.tell()
        index = b"".join(struct.pack("<IIIII", 32, len(head) + samples, 6 << 8, 0, 0) + b"copy%02d" % n
                         for n in range(copies))
        f.write(index)
        f.seek(0)
        f.write(kva.SIGNATURE + struct.pack("<IIII", copies, index_offset, len(index), 0))


def many(count, size):
    def write(path):
        with open(path, "wb") as f:
            f.write(kva.archive([(b"line%05d.snd" % i, kva.sound_entry(kva.pattern(size, i) if i < 8 else
                                                                        bytes([i & 0xFF]) * size))
                                 for i in range(count)]))
    return write


CP932_NAMES = [
    "ボイス01".encode("cp932"),
    b"\x83\x5c\x89\xb9.snd",          # ソ音: a second byte that is a backslash in ASCII
    b"\xb1\xb2\xb3",                  # half-width katakana
    b"\x87\x40\x87\x90",              # NEC special characters
    b"\xfa\x40\xfb\xfc",              # IBM extensions
    b"x\x80y",                        # the lone byte 0x80
    b"bad\x81\x20pair",               # a lead byte without a valid second byte
    b"end\x83",                       # a lead byte at the end of the name
    b"\xa0\xfd\xfe\xff",              # bytes CP932 leaves unassigned
]

# Entries whose data overlap: b.snd's entry header starts in the last 40 bytes of a.snd's samples,
# so that its samples follow a.snd's with less than a WAV header's room between them, and c.snd
# follows in the usual way. A save writes them from one read of the archive.
_HEADER = kva.sound_entry(kva.pattern(100, 41))
_FIRST = kva.sound_entry(kva.pattern(160, 40) + _HEADER[:40])
OVERLAPPING = [
    (b"a.snd", _FIRST),
    (b"b.snd", _HEADER[40:], 32 + len(_FIRST) - 40, len(_HEADER)),
    (b"c.snd", kva.sound_entry(kva.pattern(120, 42))),
]

SETS = {
    # The same bytes as kva2wav.exe: each kind of archive once.
    "table": [
        ("demo.kva", demo),
        ("音声テスト.kva", put(kva.archive([(name, kva.sound_entry(kva.pattern(20 + i * 2, i)))
                                        for i, name in enumerate(CP932_NAMES)]))),
        ("winnames.kva", put(kva.archive([
            (b"CON.snd", kva.sound_entry(b"\x01\x00")), (b"com1.se.dat", kva.sound_entry(b"\x02\x00")),
            (b'a?b"c', kva.sound_entry(b"\x03\x00")), (b"trailing.", kva.sound_entry(b"\x04\x00")),
            (b"space ", kva.sound_entry(b"\x05\x00")), (b"a\tb\x1b[2J", kva.sound_entry(b"\x06\x00")),
            (b"dir/name", kva.sound_entry(b"\x07\x00")), (b"", kva.sound_entry(b"\x08\x00")),
        ]))),
        ("v2. .kva", put(kva.archive([(b"x", kva.sound_entry(kva.pattern(64, 5)))]))),
        ("twice.kva", put(kva.archive([
            (b"dup.dat", kva.sound_entry(kva.pattern(30, 11))), (b"Voice.snd", kva.sound_entry(kva.pattern(32, 12))),
            (b"dup.dat", kva.sound_entry(kva.pattern(34, 13))), (b"VOICE.dat", kva.sound_entry(kva.pattern(36, 14))),
            (b"dup.snd", b"not a sound"),
        ]))),
        ("kinds.kva", put(kva.archive([
            (b"readme.txt", b"This entry is not a sound.\n"), (b"empty", b""),
            (b"short.snd", kva.sound_entry(b"")[:30]), (b"silence.snd", kva.sound_entry(b"")),
            (b"stereo8.snd", kva.sound_entry(kva.pattern(2 * 600, 15), channels=2, rate=44100, bits=8)),
            (b"norate.snd", kva.sound_entry(kva.pattern(8, 16), rate=0)),
            (b"adpcm.snd", kva.sound_entry(kva.pattern(40, 17), format_tag=2)),
        ]))),
        ("overlap.kva", put(kva.archive(OVERLAPPING))),
        ("cut.kva", put(kva.archive(DAMAGEABLE)[:370 + 21 + 10])),
        ("pastend.kva", put(kva.archive(DAMAGEABLE, entry_count=4, index_first=True)[:436])),
        ("zero_past_end.kva", put(kva.archive([DAMAGEABLE[0], (b"z.dat", b"", 0xFFFFFFF0, 0), DAMAGEABLE[2]]))),
        ("nothing.kva", put(kva.archive(DAMAGEABLE, index_offset=1 << 20))),
        ("notarchive.kva", put(b"RIFF" + b"\x00" * 60)),
        ("tiny.kva", put(kva.SIGNATURE)),
    ],
    # Enough to stop in the middle of: each file is big enough to take a while to write.
    "many": [("many.kva", many(1500, 256 << 10))],
    "sparse": [("sparse.kva", sparse)],
    # A save that fills a small quota: files of 64 KiB, each far more than the quota's slack.
    "full": [("full.kva", many(240, 64 << 10))],
    # More than 4 GiB of files, for a zip that needs Zip64.
    "zip64": [("zip64.kva", repeated)],
    # Values to sort by: distinct ones and ties in every column, rows without a channel count, a
    # duration or a note, and one name twice; listed only.
    "sort": [("sort.kva", put(kva.archive([
        (b"b.snd", kva.sound_entry(kva.pattern(882, 30))),
        (b"A.snd", kva.sound_entry(kva.pattern(3528, 31), channels=2, rate=44100)),
        (b"readme.txt", b"Not a sound.\n"),
        ("\u30dc\u30a4\u30b9.snd".encode("cp932"), kva.sound_entry(kva.pattern(441, 32), rate=11025, bits=8)),
        (b"c.snd", kva.sound_entry(kva.pattern(882, 33))),
        (b"short.snd", kva.sound_entry(b"")[:30]),
        (b"silence.snd", kva.sound_entry(b"")),
        (b"dup.snd", kva.sound_entry(kva.pattern(1764, 34))),
        (b"far.snd", b"", 0xFFFFF000, 100),
        (b"norate.snd", kva.sound_entry(kva.pattern(8, 35), rate=0)),
        (b"dup.snd", kva.sound_entry(kva.pattern(882, 36))),
        (b"Z.snd", kva.sound_entry(kva.pattern(16000, 37), rate=8000)),
        (b"a.snd", kva.sound_entry(kva.pattern(441, 38), rate=11025, bits=8)),
    ])))],
    # A long table, listed only.
    "long": [("long.kva", put(kva.archive([(b"line%05d.snd" % i, kva.sound_entry(bytes([i & 0xFF]) * 2))
                                          for i in range(20000)])))],
    # Names without a space to break at, in ASCII and in Japanese, of archives and of entries, for
    # the narrow layout; listed only.
    "long_names": [(name + ".kva", put(kva.archive([
        (b"averyveryverylongentrynamewithoutanyspaceatallforthenarrowlayout0123456789.snd",
         kva.sound_entry(kva.pattern(882, 40))),
        ("\u3068\u3066\u3082\u9577\u3044\u540d\u524d\u306e\u97f3\u58f0\u9805\u76ee".encode("cp932") * 4 + b".snd",
         kva.sound_entry(kva.pattern(1764, 41))),
        (b"anotherlongnamethatisnotasoundbutplaintextwithoutanyspace.txt", b"Not a sound.\n"),
        (b"s.snd", kva.sound_entry(kva.pattern(441, 42))),
    ]))) for name in ("averyveryverylongarchivenamewithoutanyspaceatallforthenarrowlayout",
                      "\u3068\u3066\u3082\u9577\u3044\u540d\u524d\u306e\u30a2\u30fc\u30ab\u30a4\u30d6" * 3)],
}
LISTED_ONLY = {"long", "sort", "long_names"}


def tiny_sounds(count):
    """`count` sound entries of 4 sample bytes each, entry i named line<i>.snd, the same in every
    archive made of them: the first entries of a large one are those of a small one."""
    def write(path):
        with open(path, "wb") as f:
            f.write(kva.archive([(b"line%06d.snd" % i, kva.sound_entry(kva.pattern(4, i))) for i in range(count)]))
    return write


def voices(seed):
    """The same entry names in every archive, with samples of their own."""
    return put(kva.archive([(name, kva.sound_entry(kva.pattern(40 + n, seed * 10 + n)))
                            for n, name in enumerate([b"hello.snd", b"Bye.snd", b"ok.dat"])]))


def tone(seconds, rate=8000, channels=1):
    """16-bit samples of a tone whose loudness swells and fades twice, so that a waveform of it
    shows its shape."""
    import math
    frames = int(seconds * rate)
    out = bytearray()
    for n in range(frames):
        swell = abs(math.sin(math.pi * 2 * n / frames))
        value = int(30000 * swell * math.sin(2 * math.pi * 220 * n / rate))
        out += struct.pack("<h", value) * channels
    return bytes(out)


SETS["large"] = [("large.kva", tiny_sounds(300000)), ("sample.kva", tiny_sounds(2000))]
# Names that the page, as Windows, takes for one output folder: each archive's files must stay
# apart. kva2wav.exe cannot open "a?.kva" under Wine, so it runs on a copy of each archive.
SETS["same"] = [("one/voice.kva", voices(1)), ("two/voice.kva", voices(2)), ("three/Voice.kva", voices(3)),
                ("a?.kva", voices(4)), ("a_.kva", voices(5))]
# To listen through: three short sounds whose order by name is not their entry order, a row that
# is no sound among them, a tone of 4 s to seek in, and a sound of 64 bits a sample, which the
# WAV file carries over and Chromium does not decode.
SETS["listen"] = [("listen.kva", put(kva.archive([
    (b"c.snd", kva.sound_entry(kva.pattern(2 * 2205 * 3, 41))),
    (b"readme.txt", b"Not a sound.\n"),
    (b"a.snd", kva.sound_entry(kva.pattern(2 * 2205 * 2, 42))),
    (b"tone.snd", kva.sound_entry(tone(4), rate=8000)),
    (b"b.snd", kva.sound_entry(kva.pattern(2 * 2205 * 2, 43))),
    (b"odd.snd", kva.sound_entry(kva.pattern(800, 44), bits=64)),
])))]


def steady(seconds, amplitude, rate=8000, hertz=440):
    """16-bit mono samples of a sine of `amplitude` (of full scale) at `hertz`, for `seconds`."""
    import math
    return b"".join(struct.pack("<h", round(amplitude * 32767 * math.sin(2 * math.pi * hertz * n / rate)))
                    for n in range(int(seconds * rate)))


# Listening comfort: the same tone at a twentieth and at half of full scale (20 dB apart), then two
# more sounds, all long enough to be seen playing; every row is a sound.
SETS["comfort"] = [("comfort.kva", put(kva.archive([
    (b"quiet.snd", kva.sound_entry(steady(10, 0.05), rate=8000)),
    (b"loud.snd", kva.sound_entry(steady(10, 0.5), rate=8000)),
    (b"third.snd", kva.sound_entry(steady(10, 0.2, hertz=330), rate=8000)),
    (b"fourth.snd", kva.sound_entry(steady(10, 0.3, hertz=550), rate=8000)),
])))]


def game_folder():
    """A folder like a game's data folder: 42 archives of 20,382 entries (voices, effects, music,
    two of Japanese names, two damaged), an archive in a subfolder, and files that are no
    archives: an empty .kva, a .kva of text, a text file and desktop.ini. Entries have their own
    names in the archive, as the game's scripts call them (v_ch07_0123.ogg), which the written
    names (v_ch07_0123.wav) differ from."""
    # Each archive is made when it is written, so that the other tables need not wait for these.
    def later(make):
        return lambda path: put(make())(path)
    def voice(ch, count=700):
        return later(lambda: kva.archive([(b"v_ch%02d_%04d.ogg" % (ch, n),
                                 kva.sound_entry(kva.pattern(2 * (40 + (n * 7 + ch) % 90), ch * 1000 + n)))
                                for n in range(count)]))
    def effects(seed, count=300):
        # Every 50th entry is no sound: a script of the effects' own.
        return later(lambda: kva.archive([(b"se_%04d.txt" % n, b"effect table %d\n" % n) if n % 50 == 49 else
                                (b"se_%04d.wav" % n, kva.sound_entry(kva.pattern(30 + n % 70, seed * 1000 + n),
                                                                    rate=11025, bits=8))
                                for n in range(count)]))
    def music(seed):
        # Eight tracks of 1 to 2.75 s at 8000 Hz: the archive with the longest duration.
        return later(lambda: kva.archive([(b"bgm%02d_%d.ogg" % (seed, n), kva.sound_entry(tone(1 + n / 4), rate=8000))
                                for n in range(8)]))
    def japanese(word, count):
        return later(lambda: kva.archive([(("%s%04d.ogg" % (word, n)).encode("cp932"),
                                 kva.sound_entry(kva.pattern(60 + n % 40, 7000 + n), rate=44100))
                                for n in range(count)]))
    def damaged_data(path):
        # The index first, then the data cut short: the last 20 entries lie past the end.
        whole = kva.archive([(b"d_%04d.ogg" % n, kva.sound_entry(kva.pattern(100, 8000 + n))) for n in range(100)],
                            index_first=True)
        with open(path, "wb") as f:
            f.write(whole[:len(whole) - 20 * 156 - 40])
    def damaged_index(path):
        # The index at the end, cut in its 61st entry.
        whole = kva.archive([(b"x_%04d.ogg" % n, kva.sound_entry(kva.pattern(100, 9000 + n))) for n in range(100)])
        with open(path, "wb") as f:
            f.write(whole[:len(whole) - 40 * (20 + 10) + 7])
    archives = [("voice_ch%02d.kva" % ch, voice(ch)) for ch in range(1, 25)]
    archives += [("se_%s.kva" % name, effects(n)) for n, name in enumerate(
        ["battle", "system", "field", "door", "foot", "magic", "menu", "rain", "town", "water"])]
    archives += [("bgm_%d.kva" % n, music(n)) for n in range(1, 5)]
    archives += [("\u30b7\u30b9\u30c6\u30e0\u97f3\u58f0.kva", japanese("\u30dc\u30a4\u30b9", 200)),
                 ("\u52b9\u679c\u97f3.kva", japanese("\u52b9\u679c", 150))]
    archives += [("voice_ch25.kva", damaged_data), ("voice_ch26.kva", damaged_index)]
    archives += [("old/voice_old.kva", voice(99, 30)), ("empty.kva", put(b"")),
                 ("notes.kva", put(b"These are not the archives you are looking for.\r\n")),
                 ("readme.txt", put("\u8aad\u3093\u3067\u304f\u3060\u3055\u3044\r\n".encode("cp932"))),
                 ("desktop.ini", put(b"[.ShellClassInfo]\r\nIconResource=game.ico,0\r\n"))]
    return archives


SETS["game"] = game_folder()

SAMPLED = {"large": {"sample.kva"}}
SEPARATE = {"same"}


def hashed_tree(out):
    tree = {}
    for top, _, names in os.walk(out):
        for name in names:
            path = os.path.join(top, name)
            digest = hashlib.sha256()
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            tree[os.path.relpath(path, out).replace(os.sep, "/")] = {"sha256": digest.hexdigest(),
                                                                    "size": os.path.getsize(path)}
    return tree


def wine(wine_run, exe, *args):
    return subprocess.run([wine_run, exe, *args], capture_output=True, timeout=600)


def parse_list(stdout, paths):
    """The rows of each archive, keyed by its path, from one run of --list over all of them."""
    listed = {}
    rows = None
    for line in stdout.decode().replace("\r\n", "\n").splitlines():
        head = next((p for p in paths if line.startswith(p + ": ") and (line.endswith(" entries") or line.endswith(" entry"))), None)
        if head is not None:
            rows = listed.setdefault(head, {"count": int(line[len(head) + 2:].split()[0]), "rows": []})["rows"]
        elif line.startswith("index\t"):
            continue
        else:
            index, name, offset, size, kind, channels, rate, bits, duration, target = line.split("\t")
            number = (lambda text: None if text == "-" else int(text))
            rows.append({
                "index": int(index), "name": name, "offset": int(offset), "size": int(size), "kind": kind,
                "channels": number(channels), "rate": number(rate), "bits": number(bits),
                "duration": None if duration == "-" else duration,
                "file": None if target.startswith("-") else target.split("\\")[-1],
                "folder": None if target.startswith("-") else target.split("\\")[-2],
            })
    return listed


def main(wine_run, exe, folder, which):
    inputs = os.path.join(folder, "in")
    out = os.path.join(folder, "out")
    os.makedirs(inputs, exist_ok=True)
    archives = []
    for name, write in SETS[which]:
        path = os.path.join(inputs, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write(path)
        archives.append(path)
    run = [p for p in archives if os.path.basename(p) in SAMPLED.get(which, {os.path.basename(p)})]
    listable = [p for p in run if "?" not in os.path.basename(p)]
    listed = wine(wine_run, exe, "--list", "-o", out, *listable)
    rows = parse_list(listed.stdout, listable)
    said = {}
    for line in listed.stderr.decode().replace("\r\n", "\n").splitlines():
        # Wine itself may say something on the same stream (a busy machine, a prefix being updated);
        # every line of kva2wav's own names an archive it was given.
        if not line.startswith("kva2wav: "):
            print("expected.py: not kva2wav's: " + line, file=sys.stderr)
            continue
        path = next((p for p in listable if line.startswith("kva2wav: " + p + ": ")), None)
        if path is None:
            raise SystemExit("kva2wav.exe said of no archive it was given: " + line)
        said[path] = line[len("kva2wav: " + path + ": "):]
    separate = []
    if which in SEPARATE:
        converted = listed
        for n, path in enumerate(archives):
            alone = os.path.join(folder, "alone", str(n))
            os.makedirs(alone, exist_ok=True)
            copy = os.path.join(alone, "a.kva")
            with open(path, "rb") as f, open(copy, "wb") as g:
                g.write(f.read())
            done = wine(wine_run, exe, "-q", "-j1", "-o", os.path.join(alone, "out"), copy)
            if done.returncode != 0:
                raise SystemExit("kva2wav.exe failed on %s: %s" % (path, done.stderr.decode(errors="replace")))
            separate.append({"path": path, "name": os.path.basename(path),
                             "tree": hashed_tree(os.path.join(alone, "out", "a"))})
    elif which in LISTED_ONLY:
        converted = listed
    else:
        converted = wine(wine_run, exe, "-q", "-j1", "-o", out, *run)
    tree = hashed_tree(out) if which not in SEPARATE else {}
    result = {
        "listStatus": listed.returncode,
        "convertStatus": converted.returncode,
        "convertStderr": converted.stderr.decode(errors="replace"),
        "out": out,
        "archives": [{"path": p, "name": os.path.basename(p), **rows.get(p, {"count": None, "rows": None}),
                      "said": said.get(p)} for p in archives],
        "tree": tree,
        "separate": separate,
    }
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump(result, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main(*sys.argv[1:5])
