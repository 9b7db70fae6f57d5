"""Faults of the machine seen through kva2wav: the exit status and message the user gets, no
partial file or temporary left, an earlier output unharmed, files written before a failure whole.

Usage: test_cli_faults.py KVA2WAV
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import kva  # noqa: E402
from kva import archive, pattern  # noqa: E402

sound = kva.sound_entry
wave = kva.wave_file

KVA2WAV = None


SMALL_1, BIG, SMALL_3 = pattern(100, 1), pattern(64 * 1024, 2), pattern(100, 3)
THREE = archive([(b"first", sound(SMALL_1)), (b"big", sound(BIG)), (b"last", sound(SMALL_3))])


def limit_file_size():
    # A full disk: writes past 16 KiB fail with EFBIG instead of raising SIGXFSZ.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (16 * 1024, 16 * 1024))


class CliFaults(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="miruwav-cli-faults-")
        self.archive = os.path.join(self.root, "a.kva")
        with open(self.archive, "wb") as f:
            f.write(THREE)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_tool(self, *args, preexec=None):
        return subprocess.run([KVA2WAV, *args], capture_output=True, preexec_fn=preexec, timeout=120)

    def listing(self, folder):
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_file_where_the_output_root_should_be(self):
        blocker = os.path.join(self.root, "out")
        with open(blocker, "wb") as f:
            f.write(b"file")
        result = self.run_tool("-q", "-o", blocker, self.archive)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot create the output folder", result.stderr)
        self.assertEqual(self.read(blocker), b"file")

    def test_file_where_the_archives_folder_should_be(self):
        out = os.path.join(self.root, "out")
        os.mkdir(out)
        with open(os.path.join(out, "a"), "wb") as f:
            f.write(b"file")
        result = self.run_tool("-q", "-o", out, self.archive)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot create the output folder", result.stderr)
        self.assertEqual(self.listing(out), ["a"])
        self.assertEqual(self.read(os.path.join(out, "a")), b"file")

    @unittest.skipIf(os.geteuid() == 0, "running as root, where permissions do not stop writes")
    def test_folder_that_refuses_writes(self):
        out = os.path.join(self.root, "out", "a")
        os.makedirs(out)
        os.chmod(out, 0o555)
        result = self.run_tool("-q", "-o", os.path.dirname(out), self.archive)
        os.chmod(out, 0o755)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot create", result.stderr)
        self.assertEqual(self.listing(out), [])

    def test_full_disk(self):
        out = os.path.join(self.root, "out", "a")
        os.makedirs(out)
        with open(os.path.join(out, "big.wav"), "wb") as f:
            f.write(b"earlier")
        result = self.run_tool("-q", "-j", "1", "-o", os.path.dirname(out), self.archive, preexec=limit_file_size)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"entry 1: cannot write " + os.path.join(out, "big.wav").encode(), result.stderr)
        self.assertIn(b"failed, ", result.stderr)
        self.assertEqual(self.listing(out), ["big.wav", "first.wav"])
        self.assertEqual(self.read(os.path.join(out, "big.wav")), b"earlier")
        self.assertEqual(self.read(os.path.join(out, "first.wav")), wave(SMALL_1))

    def test_full_disk_with_several_workers(self):
        out = os.path.join(self.root, "out", "a")
        result = self.run_tool("-q", "-j", "3", "-o", os.path.dirname(out), self.archive, preexec=limit_file_size)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"cannot write", result.stderr)
        names = self.listing(out)
        self.assertNotIn("big.wav", names)
        self.assertFalse([n for n in names if n.endswith(".tmp")], names)
        expected = {"first.wav": wave(SMALL_1), "last.wav": wave(SMALL_3)}
        for name in names:
            self.assertEqual(self.read(os.path.join(out, name)), expected[name], name)

    def test_archive_that_is_a_folder(self):
        folder = os.path.join(self.root, "dir.kva")
        os.mkdir(folder)
        result = self.run_tool("-q", "-o", os.path.join(self.root, "out"), folder)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot open", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "out", "dir")))

    def test_archive_that_is_a_fifo(self):
        fifo = os.path.join(self.root, "pipe.kva")
        os.mkfifo(fifo)
        # Opening a FIFO for reading blocks until a writer comes; one is held open meanwhile.
        writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        try:
            result = self.run_tool("-q", "-o", os.path.join(self.root, "out"), fifo)
        finally:
            os.close(writer)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot open", result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "out", "pipe")))


if __name__ == "__main__":
    KVA2WAV = os.path.abspath(sys.argv.pop(1))
    unittest.main()
