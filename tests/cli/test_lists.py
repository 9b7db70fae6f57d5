#!/usr/bin/env python3
"""kva2wav's lists for programs (--list --format=tsv|csv|json) and its comparison with an earlier
version (--since), checked against readers of their own: Python's csv and json, and xxhsum -H3 on
the files a conversion actually writes for the digests.

Usage: test_lists.py [--wine WINE_RUN] PATH_TO_KVA2WAV
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kva  # noqa: E402

KVA2WAV = []
UNDER_WINE = len(sys.argv) > 2 and sys.argv[1] == "--wine"
if UNDER_WINE:
    KVA2WAV = [os.path.abspath(sys.argv[2])]
    del sys.argv[1:3]
KVA2WAV.append(os.path.abspath(sys.argv.pop(1)))

COLUMNS = ["index", "name", "file", "kind", "channels", "rate", "bits", "duration", "size", "digest", "folder"]
# The JSON's shape as the manual page gives it.
ARCHIVE_KEYS = {"archive", "folder", "count", "entries", "damage"}
SINCE_KEYS = {"since", "removed"}
ENTRY_KEYS = {"index", "name", "file", "kind", "channels", "rate", "bits", "duration", "size", "digest"}
DAMAGE_KEYS = {"entries", "indexCut", "dataOutside", "text"}


def xxhsum(path):
    line = subprocess.run(["xxhsum", "-H3", path], capture_output=True, text=True, check=True).stdout
    return line.rsplit("= ", 1)[1].strip()


def tsv_unescape(field):
    """A TSV field as the manual page says it is escaped: \\\\, \\t, \\n, \\r and \\xNN."""
    out, at = [], 0
    while at < len(field):
        c = field[at]
        if c != "\\":
            out.append(c)
            at += 1
            continue
        kind = field[at + 1]
        if kind == "x":
            out.append(chr(int(field[at + 2:at + 4], 16)))
            at += 4
        else:
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[kind])
            at += 2
    return "".join(out)


# Names the core takes: a comma, quotes, a tab and a line feed decode to themselves (only a slash,
# a backslash or a colon make a name give no file), CP932 to UTF-8.
ODD_NAMES = [
    (b"plain.dat", kva.sound_entry(kva.pattern(300, 1))),
    (b"a,b.dat", kva.sound_entry(kva.pattern(20, 2), channels=2, rate=44100)),
    (b'say "hi".snd', kva.sound_entry(kva.pattern(10, 3), bits=8)),
    (b"tab\there", kva.sound_entry(kva.pattern(12, 4))),
    (b"two\nlines\r", kva.sound_entry(kva.pattern(14, 5))),
    (b"back\\slash", kva.sound_entry(kva.pattern(16, 6))),
    ("声,「テスト」".encode("cp932"), kva.sound_entry(kva.pattern(2000, 7), rate=8000)),
    (b"readme.txt", b"not a sound"),
    (b"plain.dat", kva.sound_entry(kva.pattern(40, 8))),  # the same file as the first: it wins
]


class ListsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kva2wav-lists-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def put(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_tool(self, *args):
        return subprocess.run([*KVA2WAV, *args], capture_output=True, cwd=self.dir, timeout=300)

    def listed(self, fmt, *args):
        result = self.run_tool("--list", "--format=" + fmt, *args)
        return result, result.stdout.decode("utf-8")

    def test_every_format_gives_the_same_rows_and_digests_of_the_files_written(self):
        archive = self.put("odd.kva", kva.archive(ODD_NAMES))
        out = os.path.join(self.dir, "out")
        converted = self.run_tool("-q", "-o", out, archive)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        written = {name: xxhsum(os.path.join(out, "odd", name)) for name in os.listdir(os.path.join(out, "odd"))}

        result, text = self.listed("csv", "-o", out, archive)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertIn("\r\n", text, "RFC 4180 ends each record with CR LF")
        table = list(csv.reader(io.StringIO(text, newline="")))
        self.assertEqual(table[0], COLUMNS)
        rows = [dict(zip(COLUMNS, row)) for row in table[1:]]
        self.assertEqual([len(row) for row in table[1:]], [len(COLUMNS)] * len(ODD_NAMES))
        self.assertEqual([row["index"] for row in rows], [str(i) for i in range(len(ODD_NAMES))])
        self.assertEqual([row["name"] for row in rows], [name.decode("cp932") for name, _ in ODD_NAMES])
        self.assertEqual([row["size"] for row in rows], [str(len(data)) for _, data in ODD_NAMES])
        self.assertEqual({row["folder"] for row in rows}, {out + ("\\" if UNDER_WINE else "/") + "odd"})
        for row, (_, data) in zip(rows, ODD_NAMES):
            with self.subTest(row["name"]):
                if data[4:8] != b"WAV\x00":
                    self.assertEqual([row[key] for key in ("kind", "file", "channels", "digest", "duration")],
                                     ["other", "", "", "", ""])
                    continue
                self.assertEqual(row["kind"], "sound")
                channels, rate, _, bits = (int.from_bytes(data[at:at + n], "little")
                                           for at, n in ((38, 2), (40, 4), (44, 4), (50, 2)))
                self.assertEqual((row["channels"], row["rate"], row["bits"]), (str(channels), str(rate), str(bits)))
                self.assertEqual(row["duration"], "%.3f" % ((len(data) - 56) / (rate * channels * bits // 8)))
                if row["file"] == "":
                    self.assertIn(b"\\", row["name"].encode(), "only a name with a delimiter gives no file")
                    self.assertEqual(row["digest"], kva_digest(self, data))
                    continue
                self.assertIn(row["file"], written)
        # Each file written is listed with the digest xxhsum takes of it, by its last entry.
        last = {row["file"]: row for row in rows if row["file"]}
        self.assertEqual({name: row["digest"] for name, row in last.items()}, written)
        self.assertNotEqual(rows[0]["digest"], rows[-1]["digest"], "an entry passed over has its own digest")

        result, text = self.listed("tsv", "-o", out, archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = text.split("\n")
        self.assertEqual(lines[-1], "", "every row ends in a line feed")
        self.assertEqual(len(lines), len(table) + 1, "no field breaks a line")
        self.assertEqual([[tsv_unescape(field) for field in line.split("\t")] for line in lines[:-1]], table)

        result, text = self.listed("json", "-o", out, archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        parsed = json.loads(text)
        self.assertEqual(len(parsed), 1)
        self.assertEqual(set(parsed[0]), ARCHIVE_KEYS)
        self.assertEqual((parsed[0]["archive"], parsed[0]["folder"], parsed[0]["count"], parsed[0]["damage"]),
                         (archive, rows[0]["folder"], len(ODD_NAMES), None))
        for entry, row in zip(parsed[0]["entries"], rows):
            self.assertEqual(set(entry), ENTRY_KEYS)
            as_text = {key: "" if value is None else ("%.3f" % value if key == "duration" else str(value))
                       for key, value in entry.items()}
            self.assertEqual(as_text, {key: row[key] for key in ENTRY_KEYS})

    def test_json_holds_one_object_per_archive_with_its_damage(self):
        good = self.put("good.kva", kva.archive([(b"a", kva.sound_entry(b"\x01\x02"))]))
        whole = kva.archive([(b"a", kva.sound_entry(b"\x01\x02")), (b"b", kva.sound_entry(kva.pattern(300, 9)))],
                            index_first=True)
        cut = self.put("cut.kva", whole[:len(whole) - 100])
        missing = os.path.join(self.dir, "missing.kva")
        result, text = self.listed("json", good, cut, missing)
        self.assertEqual(result.returncode, 1)
        self.assertIn("missing.kva: cannot open", result.stderr.decode())
        self.assertIn("cut.kva: 1 of 2 entries could not be read", result.stderr.decode())
        parsed = json.loads(text)
        self.assertEqual([item["archive"] for item in parsed], [good, cut])
        self.assertIsNone(parsed[0]["damage"])
        damage = parsed[1]["damage"]
        self.assertEqual(set(damage), DAMAGE_KEYS)
        self.assertEqual((damage["entries"], damage["indexCut"], damage["dataOutside"]), (1, False, 1))
        self.assertEqual(damage["text"], "1 of 2 entries could not be read (the data of 1 entry lies past the end "
                         "of the file)")
        self.assertEqual([(e["name"], e["kind"]) for e in parsed[1]["entries"]], [("a", "sound"), ("b", "damaged")])
        self.assertIsNone(parsed[1]["entries"][1]["digest"])

    def test_format_is_checked_and_goes_with_list(self):
        archive = self.put("a.kva", kva.archive([(b"a", kva.sound_entry(b""))]))
        for args, said in [(["--list", "--format=xml", archive], "--format takes tsv, csv or json, not 'xml'"),
                           (["--format", "csv", archive], "--format goes with --list"),
                           (["--list", "--format"], "option --format needs a value"),
                           (["--since"], "option --since needs a value")]:
            with self.subTest(said):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(said, result.stderr.decode())
                self.assertEqual(result.stdout, b"")

    # Version pairs: the entries of OLD and of the new archive, and what each file of either is.
    A = (b"a.dat", kva.sound_entry(kva.pattern(500, 1)))
    B = (b"b.dat", kva.sound_entry(kva.pattern(700, 2), channels=2))
    C = (b"c.dat", kva.sound_entry(kva.pattern(90, 3)))
    PAIRS = [
        ("same", [A, B], [A, B], {"a.wav": "same", "b.wav": "same"}),
        ("changed_samples", [A, B], [A, (b"b.dat", kva.sound_entry(kva.pattern(700, 99), channels=2))],
         {"a.wav": "same", "b.wav": "changed"}),
        ("changed_format_same_samples", [A, B], [(b"a.dat", kva.sound_entry(kva.pattern(500, 1), rate=44100)), B],
         {"a.wav": "changed", "b.wav": "same"}),
        ("new", [A], [A, C], {"a.wav": "same", "c.wav": "new"}),
        ("removed", [A, B], [A], {"a.wav": "same", "b.wav": "removed"}),
        ("renamed", [A, B], [A, (b"c.dat", B[1])], {"a.wav": "same", "b.wav": "removed", "c.wav": "new"}),
        ("last_entry_of_a_file_counts", [A], [(b"a.dat", C[1]), A, (b"other", b"data")], {"a.wav": "same"}),
    ]

    def check_pair(self, label, new_entries, statuses, old_arg, new_path, matched_as):
        new_files = {name.decode().rsplit(".", 1)[0] + ".wav": data for name, data in new_entries
                     if data[4:8] == b"WAV\x00"}

        result, text = self.listed("csv", "--since", old_arg, new_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        table = list(csv.reader(io.StringIO(text, newline="")))
        self.assertEqual(table[0], COLUMNS + ["change"])
        listed = {}
        for row in table[1:]:
            row = dict(zip(COLUMNS + ["change"], row))
            if row["change"]:
                self.assertNotIn(row["file"], listed, "one status a file")
                listed[row["file"]] = row["change"]
        self.assertEqual(listed, statuses)

        result = self.run_tool("--list", "--since", old_arg, new_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertTrue(lines[0].endswith(", compared with " + matched_as), lines[0])
        self.assertEqual(lines[1].split("\t")[-1], "change")
        self.assertEqual(sorted(line.split("\t")[-1] for line in lines[2:] if not line.endswith("\t-")),
                         sorted(statuses.values()))

        result, text = self.listed("json", "--since", old_arg, new_path)
        parsed = json.loads(text)[0]
        self.assertEqual(set(parsed), ARCHIVE_KEYS | SINCE_KEYS)
        self.assertEqual(parsed["since"], matched_as)
        self.assertEqual({e["file"] for e in parsed["removed"]},
                         {name for name, status in statuses.items() if status == "removed"})
        for entry in parsed["entries"] + parsed["removed"]:
            self.assertEqual(set(entry), ENTRY_KEYS | {"change"})

        out = os.path.join(self.dir, "out-" + label)
        result = self.run_tool("-o", out, "--since", old_arg, new_path)
        self.assertEqual(result.returncode, 0, result.stderr)
        wanted = {name for name, status in statuses.items() if status in ("new", "changed")}
        folder = os.path.join(out, os.path.basename(new_path)[:-4])
        self.assertEqual(kva.files_under(folder) if os.path.isdir(folder) else {},
                         {name: kva.wave_file(new_files[name][56:], *wave_format(new_files[name]))
                          for name in wanted})
        counts = {status: list(statuses.values()).count(status) for status in ("new", "changed", "same", "removed")}
        self.assertIn(", compared with %s: %d new, %d changed, %d same, %d removed (" % (
            matched_as, counts["new"], counts["changed"], counts["same"], counts["removed"]), result.stdout.decode())
        self.assertIn(", %d files written to " % len(wanted) if len(wanted) != 1 else ", 1 file written to ",
                      result.stdout.decode())

    def test_since_tells_new_changed_same_and_removed_and_writes_only_new_and_changed(self):
        for label, old_entries, new_entries, statuses in self.PAIRS:
            with self.subTest(label + " against an archive"):
                old = self.put(os.path.join("old-" + label, "v.kva"), kva.archive(old_entries))
                new = self.put(os.path.join("new-" + label, "v.kva"), kva.archive(new_entries))
                self.check_pair(label, new_entries, statuses, old, new, old)
            with self.subTest(label + " against a folder"):
                self.check_pair(label + "-folder", new_entries, statuses, os.path.dirname(old), new,
                                os.path.dirname(old) + ("\\" if UNDER_WINE else "/") + "v.kva")

    def test_an_archive_absent_from_the_earlier_folder_is_all_new_and_says_so(self):
        old_folder = os.path.dirname(self.put(os.path.join("old", "kept.kva"), kva.archive([self.A])))
        kept = self.put(os.path.join("new", "kept.kva"), kva.archive([self.A]))
        added = self.put(os.path.join("new", "added.kva"), kva.archive([self.A, self.C, (b"x", b"other")]))
        out = os.path.join(self.dir, "out")
        result = self.run_tool("-o", out, "--since", old_folder, kept, added)
        self.assertEqual(result.returncode, 0, result.stderr)
        said = result.stdout.decode()
        self.assertIn("kept.kva: done, 1 of 1 entry, 0 files written", said)
        self.assertIn("added.kva: done, 3 of 3 entries, 2 files written", said)
        self.assertIn(", not in the earlier version: all 2 new (", said)
        self.assertEqual(kva.files_under(out), {os.path.join("added", "a.wav"): kva.wave_file(kva.pattern(500, 1)),
                                            os.path.join("added", "c.wav"): kva.wave_file(kva.pattern(90, 3))})
        result, text = self.listed("csv", "--since", old_folder, added)
        self.assertEqual(result.returncode, 0)
        self.assertIn("added.kva: not in the earlier version: all new", result.stderr.decode())
        self.assertEqual([row[-1] for row in csv.reader(io.StringIO(text, newline=""))][1:], ["new", "new", ""])
        self.assertIsNone(json.loads(self.listed("json", "--since", old_folder, added)[1])[0]["since"])
        self.assertIn("not in the earlier version: all new",
                      self.run_tool("--list", "--since", old_folder, added).stdout.decode().splitlines()[0])

    def test_an_earlier_version_that_cannot_be_read_is_an_error_and_nothing_is_written(self):
        new = self.put(os.path.join("new", "v.kva"), kva.archive([self.A]))
        whole = kva.archive([self.A, self.B], index_first=True)
        cases = [
            ("missing", os.path.join(self.dir, "nowhere"), "nowhere: cannot open"),
            ("missing_archive", os.path.join(self.dir, "nowhere.kva"), "nowhere.kva: cannot open"),
            ("not_an_archive", self.put(os.path.join("junk", "v.kva"), b"hello"), "cannot compare with"),
            ("damaged", self.put(os.path.join("damaged", "v.kva"), whole[:len(whole) - 10]),
             "it is damaged: 1 of 2 entries could not be read"),
        ]
        for label, old, said in cases:
            for mode in ("convert", "list", "csv"):
                with self.subTest(label + " " + mode):
                    out = os.path.join(self.dir, "out-" + label)
                    args = {"convert": [], "list": ["--list"], "csv": ["--list", "--format=csv"]}[mode]
                    result = self.run_tool(*args, "-o", out, "--since", old, new)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(said, result.stderr.decode())
                    self.assertNotIn(b"done", result.stdout)
                    self.assertNotIn(b"a.dat", result.stdout)
                    self.assertFalse(os.path.exists(out))


def wave_format(entry):
    channels, rate, _, _, bits = (int.from_bytes(entry[at:at + n], "little")
                                  for at, n in ((38, 2), (40, 4), (44, 4), (48, 2), (50, 2)))
    return channels, rate, bits


def kva_digest(test, entry):
    """The digest of the WAV file `entry` gives, by xxhsum over that file made here."""
    path = os.path.join(test.dir, "expected.wav")
    with open(path, "wb") as f:
        f.write(kva.wave_file(entry[56:], *wave_format(entry)))
    return xxhsum(path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
