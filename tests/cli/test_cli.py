#!/usr/bin/env python3
"""Runs the built kva2wav on archives made here and checks its files, messages and exit codes.

Usage: test_cli.py [--wine WINE_RUN] PATH_TO_KVA2WAV

With --wine, kva2wav.exe runs under Wine through WINE_RUN; it joins the paths it makes with
backslashes, which Wine maps onto the same Linux files.
"""
import ctypes
import os
import platform
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kva  # noqa: E402

KVA2WAV = []
SEP = os.sep
UNDER_WINE = len(sys.argv) > 2 and sys.argv[1] == "--wine"
if UNDER_WINE:
    KVA2WAV = [os.path.abspath(sys.argv[2])]
    SEP = "\\"
    del sys.argv[1:3]
KVA2WAV.append(os.path.abspath(sys.argv.pop(1)))


# tgkill's number, for the machines the suite runs on.
TGKILL = {"x86_64": 234, "i686": 270, "aarch64": 131}


def interrupt(process):
    """Ctrl+C, as a terminal sends it. Under Wine it goes to the main thread, which waits while the
    workers write: Wine starts a thread from inside its SIGINT handler, which can hang for good on
    a thread that the signal caught inside the C library."""
    if not UNDER_WINE:
        process.send_signal(signal.SIGINT)
        return
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.syscall(TGKILL[platform.machine()], process.pid, process.pid, signal.SIGINT) != 0:
        raise OSError(ctypes.get_errno(), "tgkill")


def project_version():
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(MiruWav VERSION (\S+)", f.read())[1]


def columns(text):
    """The columns a terminal gives `text`: two for an East Asian wide character."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def convert_printable(text):
    """`text` as kva2wav prints a path or a name: each control character as \\xNN."""
    return "".join("\\x%02X" % ord(c) if ord(c) < 0x20 or ord(c) == 0x7F else c for c in text)


class Kva2wavTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kva2wav-test-")
        self.out = os.path.join(self.dir, "out")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def put(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args, cwd=None):
        return subprocess.run([*KVA2WAV, *args], capture_output=True, cwd=cwd or self.dir, timeout=300)

    @staticmethod
    def made_path(*parts):
        """A path as the tool forms it from a given root."""
        return SEP.join(parts)

    def test_converts_archives_into_folders_named_after_them(self):
        a = self.put("voice.kva", kva.archive([
            (b"se01.dat", kva.sound_entry(kva.pattern(400, 1))),
            (b"readme.txt", b"not a sound at all"),
            (b"\x83\x5c\x89\xb9", kva.sound_entry(kva.pattern(30, 2), channels=2, rate=44100, format_tag=0x55)),
        ]))
        b = self.put("bgm.data.kva", kva.archive([(b"bgm", kva.sound_entry(kva.pattern(8, 3), bits=8))]))
        result = self.run_tool("-o", self.out, a, b)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(kva.files_under(self.out), {
            "voice/se01.wav": kva.wave_file(kva.pattern(400, 1)),
            "voice/ソ音.wav": kva.wave_file(kva.pattern(30, 2), channels=2, rate=44100),
            "bgm.data/bgm.wav": kva.wave_file(kva.pattern(8, 3), bits=8),
        })
        summary = result.stdout.decode()
        self.assertIn("voice.kva: done, 3 of 3 entries, 2 files written", summary)
        self.assertIn("bgm.data.kva: done, 1 of 1 entry, 1 file written", summary)

    def test_wav_files_read_back_with_independent_readers(self):
        samples = kva.pattern(2 * 2 * 1000, 9)
        a = self.put("s.kva", kva.archive([(b"tone.snd", kva.sound_entry(samples, channels=2, rate=8000))]))
        self.assertEqual(self.run_tool("-q", "-o", self.out, a).returncode, 0)
        path = os.path.join(self.out, "s", "tone.wav")
        with wave.open(path, "rb") as w:
            self.assertEqual((w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes()), (2, 8000, 2, 1000))
            self.assertEqual(w.readframes(1000), samples)
        if shutil.which("soxi"):
            def soxi(flag):
                return subprocess.run(["soxi", flag, path], capture_output=True, text=True, check=True).stdout.strip()
            self.assertEqual((soxi("-c"), soxi("-r"), soxi("-b"), soxi("-s")), ("2", "8000", "16", "1000"))

    def test_default_output_is_the_current_folder_and_an_empty_base_name_means_the_root(self):
        a = self.put(".kva", kva.archive([(b"x", kva.sound_entry(b"\x01\x02"))]))
        result = self.run_tool(a)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.dir, "x.wav"), "rb") as f:
            self.assertEqual(f.read(), kva.wave_file(b"\x01\x02"))

    def test_output_root_is_created_with_its_parents(self):
        a = self.put("v.kva", kva.archive([(b"x", kva.sound_entry(b""))]))
        deep = os.path.join(self.out, "a", "b")
        self.assertEqual(self.run_tool("-o", deep, a).returncode, 0)
        self.assertTrue(os.path.isfile(os.path.join(deep, "v", "x.wav")))

    def test_any_number_of_workers_writes_the_same_files(self):
        entries = []
        for i in range(400):
            name = b"n%d.dat" % (i % 150)
            entries.append((name, kva.sound_entry(kva.pattern(i * 13 % 900, i)) if i % 40 else b"other data"))
        a = self.put("many.kva", kva.archive(entries))
        trees = []
        for jobs in ("1", "3", "16"):
            out = os.path.join(self.dir, "out" + jobs)
            self.assertEqual(self.run_tool("-q", "-j", jobs, "-o", out, a).returncode, 0)
            trees.append(kva.files_under(out))
        self.assertEqual(len(trees[0]), 150)
        self.assertEqual(trees[0], trees[1])
        self.assertEqual(trees[0], trees[2])

    def test_list_prints_entries_and_writes_nothing(self):
        a = self.put("l.kva", kva.archive([
            (b"se01.dat", kva.sound_entry(b"\x00" * 44100, channels=1, rate=22050, bits=16)),
            (b"info", b"12345678"),
            (b"a/b", kva.sound_entry(b"")),
        ]))
        result = self.run_tool("-l", "-o", self.out, a)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], a + ": 3 entries")
        rows = [line.split("\t") for line in lines[2:]]
        self.assertEqual(rows[0][:9], ["0", "se01.dat", "32", str(56 + 44100), "sound", "1", "22050", "16", "1.000"])
        self.assertEqual(rows[0][9], self.made_path(self.out, "l", "se01.wav"))
        self.assertEqual(rows[1][:5], ["1", "info", str(32 + 56 + 44100), "8", "other"])
        self.assertEqual(rows[2][4], "sound")
        self.assertTrue(rows[2][9].startswith("-"))
        self.assertFalse(os.path.exists(self.out))

    def test_counts_of_none_one_and_two_are_worded_as_counted(self):
        sound, other = kva.sound_entry(b"\x01\x02"), b"not a sound"
        outside = (b"far", b"", 1 << 20, 4)
        cases = [
            # label, entries, the summary after "<archive>: ", the list's heading, the damage line
            ("none", [], "done, 0 of 0 entries, 0 files written", "0 entries", None),
            ("one_sound", [(b"a", sound)], "done, 1 of 1 entry, 1 file written", "1 entry", None),
            ("two_sounds", [(b"a", sound), (b"b", sound)], "done, 2 of 2 entries, 2 files written", "2 entries", None),
            ("one_other", [(b"a", other)], "done, 1 of 1 entry, 0 files written", "1 entry", None),
            ("one_damaged", [outside], "damaged, 1 of 1 entry, 0 files written", "1 entry",
             "1 of 1 entry could not be read (the data of 1 entry lies past the end of the file)"),
            ("two_damaged", [(b"a", sound), outside, outside], "damaged, 3 of 3 entries, 1 file written", "3 entries",
             "2 of 3 entries could not be read (the data of 2 entries lies past the end of the file)"),
        ]
        for label, entries, summary, heading, damage in cases:
            with self.subTest(label):
                a = self.put(label + ".kva", kva.archive(entries))
                out = os.path.join(self.dir, "o-" + label)
                listed = self.run_tool("-l", "-o", out, a)
                self.assertEqual(listed.stdout.decode().splitlines()[0], a + ": " + heading)
                result = self.run_tool("-o", out, a)
                self.assertEqual(result.returncode, 0 if damage is None else 1, result.stderr)
                said = result.stdout.decode().strip()
                self.assertTrue(said.startswith(a + ": " + summary + " to "), said)
                err = result.stderr.decode().replace("\r\n", "\n")
                self.assertEqual(err, "" if damage is None else "kva2wav: " + a + ": " + damage + "\n")

    def test_control_characters_in_names_are_shown_escaped(self):
        a = self.put("c.kva", kva.archive([(b"a\tb\x1b[2J\nc", kva.sound_entry(b""))]))
        result = self.run_tool("-l", "-o", self.out, a)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 3)
        row = lines[2].split("\t")
        self.assertEqual(row[1], "a\\x09b\\x1B[2J\\x0Ac")
        # Windows cannot hold control characters in a file name, so they are written as "_" there.
        self.assertTrue(row[9].endswith("a_b_[2J_c.wav" if UNDER_WINE else "a\\x09b\\x1B[2J\\x0Ac.wav"), row[9])
        self.assertNotIn(b"\x1b", result.stdout)

    def test_names_windows_cannot_hold_are_listed_and_written_under_a_safe_name(self):
        entries = [(b"CON.snd", kva.sound_entry(b"\x01")), (b"com1.se.dat", kva.sound_entry(b"\x02")),
                   (b'a?b"c', kva.sound_entry(b"\x03")), (b"a\x80", kva.sound_entry(b"\x04"))]
        names = (["_CON.wav", "_com1.se.wav", "a_b_c.wav", "a_80.wav"] if UNDER_WINE else
                 ["CON.wav", "com1.se.wav", 'a?b"c.wav', "a_80.wav"])
        # The archive's folder follows the same rule; CON.kva can be named only in the \\?\ form there.
        archives = [("n.kva", "n", "n"), ("CON.kva", "_CON", "CON"), ("v2. .kva", "v2__", "v2. ")]
        for archive, on_windows, elsewhere in archives:
            with self.subTest(archive=archive):
                folder = on_windows if UNDER_WINE else elsewhere
                a = self.put(archive, kva.archive(entries))
                if UNDER_WINE and archive == "CON.kva":
                    a = "\\\\?\\Z:" + a.replace("/", "\\")
                listed = self.run_tool("-l", "-o", self.out, a)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                targets = [line.split("\t")[9] for line in listed.stdout.decode().splitlines()[2:]]
                self.assertEqual(targets, [self.made_path(self.out, folder, name) for name in names])
                result = self.run_tool("-o", self.out, a)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("files written to " + self.made_path(self.out, folder) + " (", result.stdout.decode())
                self.assertEqual(kva.files_under(os.path.join(self.out, folder)),
                                 {name: kva.wave_file(bytes([i + 1])) for i, name in enumerate(names)})
        self.assertEqual(sorted(os.listdir(self.out)), sorted(row[1 if UNDER_WINE else 2] for row in archives))

    # label, archives (path under the test folder), the folder each goes to here and under Wine
    # (None: the case cannot be made there).
    ONE_FOLDER_NAME = [
        ("one_name_from_two_folders", ["A/voice.kva", "B/voice.kva", "C/voice.kva"],
         ["voice", "voice (2)", "voice (3)"], ["voice", "voice (2)", "voice (3)"]),
        ("names_that_differ_in_case", ["A/Voice.kva", "B/voice.kva"], ["Voice", "voice (2)"], ["Voice", "voice (2)"]),
        # Wine reaches a Linux file named "a?.kva" only by a short name of its own ("A_~~~JBD.KVA"),
        # so there the Windows rule for "?" is the unit test's.
        ("a_question_mark_and_an_underscore", ["A/a?.kva", "B/a_.kva"], ["a?", "a_"], None),
        ("a_trailing_dot_and_an_underscore", ["A/v..kva", "B/v_.kva"], ["v.", "v_"], ["v_", "v_ (2)"]),
        ("a_numbered_name_given_first", ["A/v (2).kva", "B/v.kva", "C/v.kva"], ["v (2)", "v", "v (3)"],
         ["v (2)", "v", "v (3)"]),
    ]

    def test_archives_the_system_takes_for_one_folder_each_get_a_folder_of_their_own(self):
        """Regression: `-o out A/voice.kva B/voice.kva` wrote both into out/voice, B's line1.wav
        silently replacing A's beside A's line2.wav, and both said "done" with exit status 0."""
        for label, archives, here, under_wine in self.ONE_FOLDER_NAME:
            folders = under_wine if UNDER_WINE else here
            if folders is None:
                continue
            with self.subTest(label):
                root = os.path.join(self.dir, label)
                out = os.path.join(root, "out")
                paths, expected, sounds = [], {}, {}
                for n, (archive, folder) in enumerate(zip(archives, folders)):
                    # Every archive has a line1 of its own; only the first has a line2.
                    lines = [(b"line1.snd", kva.pattern(40 + n * 8, 10 + n))]
                    if n == 0:
                        lines.append((b"line2.snd", kva.pattern(30, 99)))
                    path = os.path.join(root, archive)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(kva.archive([(name, kva.sound_entry(samples, rate=11025)) for name, samples in lines]))
                    paths.append(path)
                    for name, samples in lines:
                        wav = os.path.join(folder, name.decode()[:-4] + ".wav")
                        expected[wav] = kva.wave_file(samples, rate=11025)
                        sounds[wav] = samples

                listed = self.run_tool("-l", "-o", out, *paths)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                targets = [line.split("\t")[9] for line in listed.stdout.decode().splitlines()
                           if line[:1].isdigit()]
                self.assertEqual(sorted(targets), sorted(self.made_path(out, *wav.split(os.sep)) for wav in expected))
                self.assertFalse(os.path.exists(out))

                result = self.run_tool("-o", out, *paths)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                said = result.stdout.decode().splitlines()
                self.assertEqual(len(said), len(paths), said)
                for n, (line, path, folder) in enumerate(zip(said, paths, folders)):
                    self.assertTrue(line.startswith(path + ": done, "), line)
                    written = "2 files" if n == 0 else "1 file"
                    self.assertIn(f" {written} written to " + self.made_path(out, folder) + " (", line)
                self.assertEqual(kva.files_under(out), expected)
                self.assertEqual(sorted(os.listdir(out)), sorted(folders))
                # An independent reader finds each archive's own samples in each file.
                for wav, samples in sounds.items():
                    with wave.open(os.path.join(out, wav), "rb") as w:
                        self.assertEqual((w.getframerate(), w.getnframes()), (11025, len(samples) // 2))
                        self.assertEqual(w.readframes(w.getnframes()), samples)

    # label, archives (path under the test folder), the folder each goes to ("" the output root),
    # the same on every system: the names are claimed under one key that folds case and composes.
    # Under Wine a decomposed Linux name reaches the program as it is, and its folder keeps it.
    ONE_KEY = [
        ("regression_dot_names_shared_the_root", ["A/.kva", "B/..kva", "C/_.kva", "D/...kva", "E/__.kva"],
         ["", "_", "_ (2)", "__", "__ (2)"]),
        ("composed_and_decomposed_kana", ["A/\u30dc\u30a4\u30b9.kva", "B/\u30db\u3099\u30a4\u30b9.kva"],
         ["\u30dc\u30a4\u30b9", "\u30db\u3099\u30a4\u30b9 (2)"]),
        ("composed_and_decomposed_latin", ["A/\u00e9.kva", "B/e\u0301.kva"], ["\u00e9", "e\u0301 (2)"]),
        ("case_and_form_at_once", ["A/\u00c9t\u00e9.kva", "B/e\u0301te\u0301.kva", "C/\u00e9T\u00c9.kva"],
         ["\u00c9t\u00e9", "e\u0301te\u0301 (2)", "\u00e9T\u00c9 (3)"]),
    ]

    def test_names_under_one_key_each_get_a_folder_of_their_own(self):
        """Regression: `-o o9 A/.kva B/..kva` wrote both into o9, B's line1.wav replacing A's, and
        both said "done" with exit status 0."""
        for label, archives, folders in self.ONE_KEY:
            with self.subTest(label):
                root = os.path.join(self.dir, label)
                out = os.path.join(root, "out")
                paths, expected = [], {}
                for n, (archive, folder) in enumerate(zip(archives, folders)):
                    lines = [(b"line1.snd", kva.pattern(24 + n * 6, 50 + n))]
                    if n == 0:
                        lines.append((b"line2.snd", kva.pattern(18, 98)))
                    path = os.path.join(root, archive)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(kva.archive([(name, kva.sound_entry(samples, rate=8000)) for name, samples in lines]))
                    paths.append(path)
                    for name, samples in lines:
                        expected[os.path.join(folder, name.decode()[:-4] + ".wav")] = samples

                listed = self.run_tool("-l", "-o", out, *paths)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                targets = [line.split("\t")[9] for line in listed.stdout.decode().splitlines() if line[:1].isdigit()]
                self.assertEqual(sorted(targets), sorted(self.made_path(out, *wav.split(os.sep)) for wav in expected))

                result = self.run_tool("-o", out, *paths)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                said = result.stdout.decode().splitlines()
                self.assertEqual(len(said), len(paths), said)
                for line, path, folder in zip(said, paths, folders):
                    self.assertTrue(line.startswith(path + ": done, "), line)
                    self.assertIn(" written to " + (self.made_path(out, folder) if folder else out) + " (", line)
                self.assertEqual(kva.files_under(out), {wav: kva.wave_file(samples, rate=8000)
                                                    for wav, samples in expected.items()})
                # Each folder on disk keeps the archive's own spelling, composed or not.
                self.assertEqual(sorted(e for e in os.listdir(out) if os.path.isdir(os.path.join(out, e))),
                                 sorted(f for f in folders if f))
                for wav, samples in expected.items():
                    with wave.open(os.path.join(out, wav), "rb") as w:
                        self.assertEqual((w.getframerate(), w.getnframes()), (8000, len(samples) // 2))
                        self.assertEqual(w.readframes(w.getnframes()), samples)

    def test_a_file_that_writes_nothing_leaves_its_folder_name_to_the_next_archive(self):
        os.makedirs(os.path.join(self.dir, "A"))
        os.makedirs(os.path.join(self.dir, "B"))
        os.makedirs(os.path.join(self.dir, "C"))
        junk = self.put(os.path.join("A", "voice.kva"), b"RIFF" + b"\x00" * 60)
        unwalkable = self.put(os.path.join("B", "voice.kva"),
                              kva.archive([(b"x", kva.sound_entry(b"\x07"))], index_offset=1 << 20))
        good = self.put(os.path.join("C", "voice.kva"), kva.archive([(b"x", kva.sound_entry(b"\x08"))]))
        for args in (["-l"], []):
            with self.subTest(args):
                result = self.run_tool(*args, "-o", self.out, junk, unwalkable, good)
                self.assertEqual(result.returncode, 1)
                if args:
                    self.assertIn("\t" + self.made_path(self.out, "voice", "x.wav"), result.stdout.decode())
                else:
                    self.assertIn(good + ": done, 1 of 1 entry, 1 file written to " + self.made_path(self.out, "voice")
                                  + " (", result.stdout.decode())
                    self.assertEqual(kva.files_under(self.out), {os.path.join("voice", "x.wav"): kva.wave_file(b"\x08")})

    def test_errors_name_the_archive_and_the_reason_and_the_run_goes_on(self):
        good = self.put("good.kva", kva.archive([(b"x", kva.sound_entry(b"\x05"))]))
        cases = [
            ("missing.kva", None, "cannot open"),
            ("short.kva", kva.SIGNATURE, "too short"),
            ("sig.kva", b"RIFF" + b"\x00" * 60, "bad signature"),
            ("data.kva", kva.archive([(b"a", b"1234"), (b"b", b"5678", 36, 4000)]),
             "1 of 2 entries could not be read (the data of 1 entry lies past the end of the file)"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                path = os.path.join(self.dir, name) if data is None else self.put(name, data)
                out = os.path.join(self.dir, "o-" + name)
                result = self.run_tool("-o", out, path, good)
                self.assertEqual(result.returncode, 1)
                err = result.stderr.decode()
                self.assertIn("kva2wav: " + path + ": ", err)
                self.assertIn(reason, err)
                self.assertEqual(list(kva.files_under(out)), ["good/x.wav"])

    # "a", "b.dat" and "c" are sounds of 156, 96 and 86 bytes; the index takes 67 bytes.
    DAMAGEABLE = [(b"a", kva.sound_entry(kva.pattern(100, 1))), (b"b.dat", kva.sound_entry(kva.pattern(40, 2))),
                  (b"c", kva.sound_entry(kva.pattern(30, 3)))]
    WAVES = {"a.wav": kva.wave_file(kva.pattern(100, 1)), "b.wav": kva.wave_file(kva.pattern(40, 2)),
             "c.wav": kva.wave_file(kva.pattern(30, 3))}

    def test_damaged_archives_give_what_is_intact_and_say_what_is_not(self):
        data_first = kva.archive(self.DAMAGEABLE)
        index_first = kva.archive(self.DAMAGEABLE, index_first=True)
        zero_size_past_end = [self.DAMAGEABLE[0], (b"b.dat", b"", 0xFFFFFFF0, 0), self.DAMAGEABLE[2]]
        cases = [
            # label, archive, exit status, what stderr says, files written (None: no folder)
            ("cut_inside_the_header", data_first[:20], 1, "not an archive: too short for the header", None),
            ("cut_inside_the_index", data_first[:370 + 21 + 10], 1,
             "2 of 3 entries could not be read (the index is cut after 1 entry)", ["a.wav"]),
            ("cut_inside_an_entrys_data", index_first[:305], 1,
             "2 of 3 entries could not be read (the data of 2 entries lies past the end of the file)", ["a.wav"]),
            ("cut_in_the_last_entry", index_first[:436], 1,
             "1 of 3 entries could not be read (the data of 1 entry lies past the end of the file)",
             ["a.wav", "b.wav"]),
            ("index_past_the_end", kva.archive(self.DAMAGEABLE, index_offset=1 << 20), 1,
             "3 of 3 entries could not be read (the index is cut before the first entry)", None),
            ("walk_runs_out_of_the_index", kva.archive(self.DAMAGEABLE, entry_count=0x80000000), 1,
             "2147483645 of 2147483648 entries could not be read (the index is cut after 3 entries)",
             ["a.wav", "b.wav", "c.wav"]),
            ("zero_size_entry_past_the_end", kva.archive(zero_size_past_end), 0, None, ["a.wav", "c.wav"]),
            ("no_entries_and_the_index_past_the_end",
             kva.archive(self.DAMAGEABLE, entry_count=0, index_offset=1 << 20), 0, None, []),
        ]
        for label, data, status, said, files in cases:
            with self.subTest(label):
                path = self.put(label + ".kva", data)
                out = os.path.join(self.dir, "o-" + label)
                result = self.run_tool("-o", out, path)
                self.assertEqual(result.returncode, status, result.stderr)
                err = result.stderr.decode().replace("\r\n", "\n")  # a Windows console's line ends
                if said is None:
                    self.assertEqual(err, "")
                else:
                    self.assertEqual(err, "kva2wav: " + path + ": " + said + "\n")
                folder = os.path.join(out, label)
                if files is None:
                    self.assertFalse(os.path.exists(folder))
                else:
                    self.assertEqual(kva.files_under(folder), {name: self.WAVES[name] for name in files})

    def test_list_marks_damaged_entries(self):
        # Four entries counted, three in the index, and the last one's data cut.
        a = self.put("d.kva", kva.archive(self.DAMAGEABLE, entry_count=4, index_first=True)[:436])
        result = self.run_tool("-l", "-o", self.out, a)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode().replace("\r\n", "\n"), "kva2wav: " + a + ": 2 of 4 entries could not be read (the index is "
                         "cut after 3 entries; the data of 1 entry lies past the end of the file)\n")
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], a + ": 4 entries")
        rows = [line.split("\t") for line in lines[2:]]
        self.assertEqual([(row[0], row[1], row[4]) for row in rows],
                         [("0", "a", "sound"), ("1", "b.dat", "sound"), ("2", "c", "damaged")])
        self.assertEqual(rows[2][2:4], ["351", "86"])
        self.assertFalse(os.path.exists(self.out))

    def test_an_output_file_that_cannot_be_written_leaves_nothing_half_done(self):
        a = self.put("v.kva", kva.archive([(b"a", kva.sound_entry(b"1" * 10)), (b"b", kva.sound_entry(b"2" * 10))]))
        os.makedirs(os.path.join(self.out, "v", "b.wav"))
        result = self.run_tool("-j1", "-o", self.out, a)
        self.assertEqual(result.returncode, 1)
        err = result.stderr.decode()
        self.assertIn("entry 1: cannot create " + self.made_path(self.out, "v", "b.wav") + ": ", err)
        self.assertIn("v.kva: 1 file not created, 2 of 2 entries, 1 file written to ", err)
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "v"))), ["a.wav", "b.wav"])

    # label, the long names (CP932) put among 50 others, then natively and under Wine: the file
    # each is written as (None: not judged, Wine cuts the name beneath the program) and the count
    # of names the line says were shortened.
    LONG_NAMES = [
        ("ninety_kanji", [b"\x89\xb9" * 90 + b".snd"], ["音" * 83 + ".wav"], 1, [None], 0),
        ("three_hundred_letters", [b"n" * 300], ["n" * 251 + ".wav"], 1, ["n" * 251 + ".wav"], 1),
        ("two_cut_names_meet", [b"n" * 300 + b"x", b"n" * 300 + b"y"], ["n" * 251 + ".wav", "n" * 247 + " (2).wav"], 2,
         ["n" * 251 + ".wav", "n" * 247 + " (2).wav"], 2),
    ]

    def test_a_name_too_long_for_the_file_system_is_shortened_and_the_others_are_written(self):
        """Regression: on Linux a 90-kanji entry name (180 CP932 bytes, 270 bytes of UTF-8) gave "File
        name too long", then "failed, 0 of 51 entries": the 50 sound entries after it were never
        written, and with -j8 the number written varied."""
        for label, long_names, files_here, count_here, files_wine, count_wine in self.LONG_NAMES:
            files, shortened = (files_wine, count_wine) if UNDER_WINE else (files_here, count_here)
            entries, sounds = [], {}
            for n in range(50):
                samples = kva.pattern(2 * (10 + n * 7 % 45), 300 + n)
                entries.append((b"v%02d.snd" % n, kva.sound_entry(samples, rate=16000)))
                sounds["v%02d.wav" % n] = samples
            for n, (name, file) in enumerate(zip(long_names, files)):
                samples = kva.pattern(64 + n * 16, 700 + n)
                entries.insert(10 + 20 * n, (name, kva.sound_entry(samples, rate=16000)))
                if file is not None:
                    sounds[file] = samples
            a = self.put(label + ".kva", kva.archive(entries))
            total = len(entries)
            for jobs in ("1", "8"):
                with self.subTest(label, jobs=jobs):
                    out = os.path.join(self.dir, "o-%s-%s" % (label, jobs))
                    folder = os.path.join(out, label)
                    result = self.run_tool("-j", jobs, "-o", out, a)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    line = f"{a}: done, {total} of {total} entries, {total} files written to {self.made_path(out, label)}"
                    if shortened:
                        line += ", %d name%s shortened to fit the file system" % (shortened, "s" if shortened > 1 else "")
                    self.assertIn(line + " (", result.stdout.decode())
                    written = kva.files_under(folder)
                    if None not in files:
                        self.assertEqual(len(written), total, sorted(written))
                    for name, samples in sounds.items():
                        self.assertLessEqual(len(name.encode()), 255, name)
                        self.assertEqual(written.get(name), kva.wave_file(samples, rate=16000), name)
                        with wave.open(os.path.join(folder, name), "rb") as w:
                            self.assertEqual((w.getframerate(), w.getnframes()), (16000, len(samples) // 2))
                            self.assertEqual(w.readframes(w.getnframes()), samples)
            listed = self.run_tool("-l", "-o", self.out, a)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            targets = [row.split("\t")[9] for row in listed.stdout.decode().splitlines()[2:]]
            for n, file in enumerate(files):
                if file is not None:
                    self.assertEqual(targets[10 + 20 * n], self.made_path(self.out, label, file))

    def test_a_file_that_cannot_be_created_costs_only_that_file(self):
        entries = [(b"e%02d.snd" % n, kva.sound_entry(kva.pattern(30 + 2 * n, 40 + n))) for n in range(20)]
        v = self.put("v.kva", kva.archive(entries))
        after = self.put("after.kva", kva.archive([(b"x", kva.sound_entry(b"\x09\x0a"))]))
        for jobs in ("1", "8"):
            with self.subTest(jobs=jobs):
                out = os.path.join(self.dir, "o" + jobs)
                # A folder where the file should go refuses its creation, on every system.
                for n in (3, 11):
                    os.makedirs(os.path.join(out, "v", "e%02d.wav" % n))
                result = self.run_tool("-j", jobs, "-o", out, v, after)
                self.assertEqual(result.returncode, 1, result.stderr)
                err = result.stderr.decode()
                for n in (3, 11):
                    path = self.made_path(out, "v", "e%02d.wav" % n)
                    self.assertRegex(err, re.escape(f"kva2wav: {v}: entry {n}: cannot create {path}: ") + r"\S")
                self.assertIn(f"{v}: 2 files not created, 20 of 20 entries, 18 files written to "
                              + self.made_path(out, "v") + " (", err)
                self.assertNotIn(v + ": done", result.stdout.decode())
                self.assertIn(after + ": done, 1 of 1 entry, 1 file written", result.stdout.decode())
                written = kva.files_under(os.path.join(out, "v"))
                self.assertEqual(sorted(written), ["e%02d.wav" % n for n in range(20) if n not in (3, 11)])
                for n in range(20):
                    if n in (3, 11):
                        self.assertEqual(os.listdir(os.path.join(out, "v", "e%02d.wav" % n)), [])
                        continue
                    self.assertEqual(written["e%02d.wav" % n], kva.wave_file(kva.pattern(30 + 2 * n, 40 + n)))
                    with wave.open(os.path.join(out, "v", "e%02d.wav" % n), "rb") as w:
                        self.assertEqual(w.readframes(w.getnframes()), kva.pattern(30 + 2 * n, 40 + n))

    @unittest.skipIf(UNDER_WINE, "FIFOs, sockets and devices are Linux files")
    def test_archives_that_are_not_regular_files_are_refused_at_once_and_the_run_goes_on(self):
        """Regression: kva2wav given a FIFO blocked in open() for ever, and the archives after it
        were never reached."""
        import socket
        fifo = os.path.join(self.dir, "pipe.kva")
        os.mkfifo(fifo)
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listening.close)
        sock = os.path.join(self.dir, "sock.kva")
        listening.bind(sock)
        folder = os.path.join(self.dir, "dir.kva")
        os.mkdir(folder)
        goods = [self.put("g%d.kva" % n, kva.archive([(b"x", kva.sound_entry(bytes([n, n + 1])))])) for n in range(4)]
        special = [fifo, sock, os.devnull, folder]
        args = [arg for pair in zip(special, goods) for arg in pair]
        try:
            # A run that waits on one of them fails here, never passes.
            result = subprocess.run([*KVA2WAV, "-o", self.out, *args], capture_output=True, cwd=self.dir, timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("kva2wav was still running after 60 s: it waits on a file that is not a regular one")
        self.assertEqual(result.returncode, 1, result.stderr)
        err = result.stderr.decode()
        for path in special:
            self.assertRegex(err, re.escape(f"kva2wav: {path}: cannot open: ") + r"\S")
        for n, good in enumerate(goods):
            self.assertIn(good + ": done, 1 of 1 entry, 1 file written", result.stdout.decode())
        self.assertEqual(kva.files_under(self.out),
                         {os.path.join("g%d" % n, "x.wav"): kva.wave_file(bytes([n, n + 1])) for n in range(4)})

    def assert_no_raw_control_byte(self, output):
        """Only the line ends and the listing's tabs; a Windows console's line ends are CR LF."""
        for byte in output.replace(b"\r\n", b"\n"):
            self.assertFalse(byte < 0x20 and byte not in b"\t\n" or byte == 0x7F, output)

    def test_paths_are_printed_with_their_control_characters_escaped(self):
        """Regression: an archive named with "erase line", a carriage return and "all good" rewrote
        its own "damaged" line on the terminal: entry names were escaped, paths were not."""
        sly = "a\x1b[2K\rall good"
        shown = "a\\x1B[2K\\x0Dall good"
        sound = kva.sound_entry(b"\x01\x02")
        cases = [
            # label, the archive's contents, the output root, arguments before it
            ("converted", kva.archive([(b"x", sound)]), "out", []),
            ("damaged", kva.archive([(b"x", sound), (b"far", b"", 1 << 20, 4)]), "out", []),
            ("listed", kva.archive([(b"x", sound)]), "out", ["-l"]),
            ("not_an_archive", b"RIFF" + b"\x00" * 60, "out", []),
            ("missing", None, "out", []),
            ("a_sly_output_root", kva.archive([(b"x", sound)]), "o\x1b]0;owned\x07\r", []),
        ]
        for label, data, root, before in cases:
            with self.subTest(label):
                name = sly + "-" + label + ".kva"
                path = os.path.join(self.dir, name) if data is None else self.put(name, data)
                out = os.path.join(self.dir, label, root)
                result = self.run_tool(*before, "-o", out, path)
                self.assert_no_raw_control_byte(result.stdout)
                self.assert_no_raw_control_byte(result.stderr)
                said = (result.stdout + result.stderr).decode()
                self.assertTrue(said, "nothing printed")
                if UNDER_WINE:
                    # Windows holds no control character in a name: what it refuses is judged only
                    # by what is printed.
                    continue
                self.assertIn(shown + "-" + label + ".kva: ", said)
                if label in ("converted", "damaged"):
                    self.assertIn(" written to " + convert_printable(out) + os.sep + shown + "-" + label + " (", said)
                if label == "a_sly_output_root":
                    self.assertIn("o\\x1B]0;owned\\x07\\x0D", said)

    def test_usage_errors(self):
        for args in ([], ["-j", "0"], ["-j", "x"], ["--bogus", "a.kva"], ["-o"], ["-o", "", "a.kva"]):
            with self.subTest(args):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn("kva2wav: ", result.stderr.decode())
                self.assertFalse(os.path.exists(os.path.join(self.dir, "a")))
        self.assertEqual(self.run_tool("--help").returncode, 0)
        version = self.run_tool("-V")
        # Windows' text mode ends the lines with CR LF.
        self.assertEqual((version.returncode, version.stdout.decode().replace("\r\n", "\n")),
                         (0, f"kva2wav (MiruWav) {project_version()}\nLicense: MIT\n"))

    def test_quiet_prints_nothing_on_success(self):
        a = self.put("q.kva", kva.archive([(b"x", kva.sound_entry(b""))]))
        result = self.run_tool("-q", "-o", self.out, a)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))

    # Wine looks names up by scanning the folder, so its runs get slow in crowded folders.
    def big_archive(self, count, name="big.kva"):
        return self.put(name, kva.archive([(b"e%05d" % i, kva.sound_entry(kva.pattern(64, i))) for i in range(count)]))

    def test_ctrl_c_stops_at_an_entry_boundary(self):
        self.entries = 8000 if UNDER_WINE else 60000
        a = self.big_archive(self.entries)
        process = subprocess.Popen([*KVA2WAV, "-j2", "-o", self.out, a], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        folder = os.path.join(self.out, "big")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (os.path.isdir(folder) and len(os.listdir(folder)) > 100):
            time.sleep(0.005)
        # Held still while Ctrl+C is sent, the run cannot end between the look and the signal.
        process.send_signal(signal.SIGSTOP)
        converting = process.poll() is None and len(os.listdir(folder)) < self.entries
        interrupt(process)
        process.send_signal(signal.SIGCONT)
        stdout, stderr = process.communicate(timeout=60)
        if not converting:
            self.skipTest("the run finished before Ctrl+C was sent")
        self.assertEqual(process.returncode, 130, stderr)
        self.assertIn("big.kva: stopped", stdout.decode())
        written = os.listdir(folder)
        self.assertLess(len(written), self.entries)
        for name in written:
            i = int(name[1:6])
            self.assertEqual(name, "e%05d.wav" % i)
            with open(os.path.join(folder, name), "rb") as f:
                self.assertEqual(f.read(), kva.wave_file(kva.pattern(64, i)))

    @unittest.skipIf(UNDER_WINE, "a Linux terminal is no Windows console")
    def test_progress_is_shown_on_a_terminal(self):
        small = self.put("small.kva", kva.archive([(b"s", kva.sound_entry(b"\x01\x02"))]))
        big = self.big_archive(100000)
        master, slave = pty.openpty()
        began = time.monotonic()
        process = subprocess.Popen([*KVA2WAV, "-j1", "-o", self.out, small, big], stdout=subprocess.DEVNULL,
                                   stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        self.assertEqual(process.wait(timeout=60), 0)
        seconds = time.monotonic() - began
        text = seen.decode()
        lines = re.findall(r"\r\x1b\[K([^\r]*)", text)
        # Each archive wipes its line once at its end; the rest are redraws.
        self.assertEqual(lines[-1], "")
        redraws = [line for line in lines if line]
        self.assertLessEqual(len(redraws), seconds * 10 + 1, f"{len(redraws)} redraws in {seconds:.2f} s")
        if not redraws:
            self.skipTest("the run finished before the first progress line")
        line = r"\[([12])/2\] .*?(small|big)\.kva: (\d+)% (\d+)/(\d+) entries, [\d.]+ MiB, [\d.]+ MiB/s(, \d+:\d\d left)?"
        for shown in redraws:
            match = re.fullmatch(line, shown)
            self.assertTrue(match, shown)
            place, name, percent, done, total = match[1], match[2], int(match[3]), int(match[4]), int(match[5])
            self.assertEqual((place, total), {"small": ("1", 1), "big": ("2", 100000)}[name], shown)
            self.assertEqual(percent, done * 100 // total, shown)
        self.assertIn("[2/2]", text)
        if seconds < 2:
            self.skipTest(f"the run took {seconds:.2f} s, too short for an estimate")
        self.assertTrue(any(re.search(r", \d+:\d\d left$", shown) for shown in redraws), redraws[-3:])

    @unittest.skipIf(UNDER_WINE, "Wine's console takes virtual-terminal processing but shows the escapes as text")
    def test_progress_fits_a_terminal_of_40_columns(self):
        """The line is fitted to the width, so it never wraps and no screen line holds a second copy.

        The run goes in tmux, which keeps the screen as a terminal would. Its bytes are logged from
        the first one on: the shell waits for the file "go" until the log is set up. The waits poll
        for what stays once it has happened: the end line the shell prints after kva2wav's exit
        status, on the screen and in the log."""
        tmux = shutil.which("tmux")
        self.assertIsNotNone(tmux, "tmux is missing: scripts/setup.sh installs it")
        self.put("small.kva", kva.archive([(b"s", kva.sound_entry(b"\x01\x02"))]))
        name = "a-rather-long-archive-name-音声.kva"
        count = 2000 if UNDER_WINE else 60000
        self.big_archive(count, name)
        raw = os.path.join(self.dir, "raw")
        ended = "-- the shell is done --"
        run = shlex.join([*KVA2WAV, "-j1", "-o", "out", "small.kva", name])
        script = (f"while [ ! -e go ]; do sleep 0.01; done; {run}; echo $? > status.part; mv status.part status; "
                  f"echo '{ended}'")
        server = [tmux, "-u", "-f", os.devnull, "-L", f"kva2wav-test-{os.getpid()}"]

        def tmux_do(*args):
            return subprocess.run([*server, *args], capture_output=True, text=True, check=True, timeout=60).stdout

        tmux_do("new-session", "-d", "-s", "run", "-x", "40", "-y", "60", "-c", self.dir, "sh", "-c", script)
        self.addCleanup(subprocess.run, [*server, "kill-server"], capture_output=True, timeout=60)
        tmux_do("set-option", "-w", "-t", "run", "remain-on-exit", "on")
        tmux_do("pipe-pane", "-O", "-t", "run", "cat > " + shlex.quote(raw))
        open(os.path.join(self.dir, "go"), "w").close()

        progress = re.compile(r"\[[12]/2\] ")
        deadline = time.monotonic() + 300
        while True:
            # The history too, so that nothing scrolled away escapes.
            screen = tmux_do("capture-pane", "-p", "-t", "run", "-S", "-", "-E", "-")
            self.assertLessEqual(len(progress.findall(screen)), 1, screen)
            if ended in screen:
                break
            self.assertLess(time.monotonic(), deadline, screen)
            time.sleep(0.02)
        # Every line was wiped at its archive's end, and nothing of one was left behind.
        self.assertEqual(progress.findall(screen), [], screen)
        with open(os.path.join(self.dir, "status")) as f:
            self.assertEqual(f.read().strip(), "0", screen)
        self.assertEqual(len(os.listdir(os.path.join(self.dir, "out", name[:-4]))), count)

        while True:
            with open(raw, "rb") as f:
                logged = f.read()
            if ended.encode() in logged:
                break
            self.assertLess(time.monotonic(), deadline, logged[-200:])
            time.sleep(0.02)
        # Whole UTF-8: no character was split.
        logged = logged.decode()
        # After a wipe come the summary lines on standard output, which are not fitted.
        redraws = [line for line in re.findall(r"\r\x1b\[K([^\r\n]*)", logged) if line.startswith("[")]
        if not any(line.startswith("[2/2] ") for line in redraws):
            self.skipTest("the run finished before the long name's first progress line")
        for line in redraws:
            self.assertLessEqual(columns(line), 39, line)
            self.assertRegex(line, r"^\[([12])/2\] \S+: \d+%", line)
            if line.startswith("[2/2] "):
                self.assertIn("…", line)
                self.assertNotIn(name, line)

    def test_no_progress_when_stderr_is_not_a_terminal(self):
        # Long enough to outlast several redraw periods, had there been a line.
        count = 500 if UNDER_WINE else 20000
        big = self.big_archive(count)
        result = self.run_tool("-j1", "-o", self.out, big)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertRegex(result.stdout.decode(), rf"big\.kva: done, {count} of {count} entries")


if __name__ == "__main__":
    unittest.main(verbosity=2)
