#!/usr/bin/env python3
"""scripts/serve_web.py against requests that try to leave the site or break the handler: a link out
of the site, a NUL, ".." in every encoding, bytes that decode to no path, and a request line past
64 KiB. Each gets a 4xx with a body, never an empty reply, and the server answers the next request.
The requests go over a raw socket, so that no client library normalises the path first."""
import os
import pathlib
import re
import socket
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SERVER = ROOT / "scripts" / "serve_web.py"
SECRET = b"the secret beside the site"
INDEX = b"<!doctype html><title>site</title>"


def exchange(port, raw):
    """Sends `raw` whole, then reads the reply to its end: (status, headers, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall(raw)
        connection.shutdown(socket.SHUT_WR)
        reply = b""
        while chunk := connection.recv(65536):
            reply += chunk
    head, _, body = reply.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    match = re.match(rb"HTTP/1\.[01] (\d{3})", lines[0])
    if not match:
        raise AssertionError(f"not an HTTP reply: {reply[:200]!r}")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        headers[name.strip().lower().decode()] = value.strip().decode()
    return int(match.group(1)), headers, body


def get(port, target):
    return exchange(port, b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")


def start(site):
    """serve_web.py on a free port: the process and its port."""
    server = subprocess.Popen([sys.executable, "-u", str(SERVER), "--port", "0", str(site)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    match = re.search(r"port (\d+)", line)
    if not match:
        server.kill()
        raise AssertionError(f"serve_web.py did not start: {line!r} {server.stderr.read()}")
    return server, int(match.group(1))


def stop(server):
    """Ends `server` and gives what it wrote to stderr."""
    server.kill()
    server.wait()
    server.stdout.close()
    log = server.stderr.read()
    server.stderr.close()
    return log


class ServeWeb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        base = pathlib.Path(cls.scratch.name)
        (base / "secret.txt").write_bytes(SECRET)
        site = base / "site"
        (site / "sub").mkdir(parents=True)
        (site / "index.html").write_bytes(INDEX)
        (site / "sub" / "index.html").write_bytes(INDEX)
        (site / "worker.js").write_bytes(b"// worker")
        # A link that stays inside the site is a file of the site; one that leaves it is not.
        (site / "inside.html").symlink_to("index.html")
        (site / "link.txt").symlink_to(base / "secret.txt")
        (site / "up").symlink_to(base)
        cls.site = site
        cls.server, cls.port = start(site)

    @classmethod
    def tearDownClass(cls):
        stop(cls.server)
        cls.scratch.cleanup()

    def assertServes(self):
        status, headers, body = get(self.port, b"/index.html")
        self.assertEqual(status, 200)
        self.assertEqual(body, INDEX)
        self.assertIn("default-src 'self'", headers["content-security-policy"])

    def test_site_files_are_served(self):
        self.assertServes()
        for target in (b"/", b"/inside.html", b"/sub/", b"/index.html?x=1"):
            with self.subTest(target=target):
                status, _, body = get(self.port, target)
                self.assertEqual(status, 200)
                self.assertEqual(body, INDEX)
        status, headers, _ = get(self.port, b"/worker.js")
        self.assertEqual(status, 200)
        self.assertIn("'wasm-unsafe-eval'", headers["content-security-policy"])

    def test_paths_that_leave_the_site_or_name_nothing_are_refused(self):
        cases = {
            "link out of the site": b"/link.txt",
            "folder link out of the site": b"/up/secret.txt",
            "dot dot": b"/../secret.txt",
            "dot dot back into the site": b"/sub/../index.html",
            "encoded dot dot": b"/%2e%2e/secret.txt",
            "upper-case encoded dot dot": b"/%2E%2E/secret.txt",
            "encoded slash": b"/..%2fsecret.txt",
            "half-encoded dot dot": b"/.%2e/secret.txt",
            "double-encoded dot dot": b"/%252e%252e/secret.txt",
            "backslash": b"/..\\secret.txt",
            "encoded backslash": b"/..%5csecret.txt",
            "overlong UTF-8 dots": b"/%c0%ae%c0%ae/secret.txt",
            "single dot": b"/./index.html",
            "NUL": b"/index.html%00",
            "NUL in a folder": b"/sub%00/index.html",
            "undecodable byte": b"/%ff.html",
            "missing file": b"/nothing.js",
            "folder listing": b"/up/",
        }
        for name, target in cases.items():
            with self.subTest(name):
                status, headers, body = get(self.port, target)
                self.assertGreaterEqual(status, 400)
                self.assertLess(status, 500)
                self.assertNotIn(SECRET, body)
                self.assertNotIn(b"Traceback", body)
                self.assertTrue(body, "an empty body")
                self.assertIn("content-security-policy", headers)
                self.assertServes()

    def test_an_over_long_request_line_is_414(self):
        target = b"/" + b"a" * 70_000
        status, _, body = get(self.port, target)
        self.assertEqual(status, 414)
        self.assertTrue(body)
        self.assertServes()

    def test_refusals_leave_no_traceback_in_the_log(self):
        server, port = start(self.site)
        try:
            for target in (b"/index.html%00", b"/%ff", b"/link.txt", b"/" + b"b" * 70_000):
                status, _, _ = get(port, target)
                self.assertGreaterEqual(status, 400)
            status, _, _ = get(port, b"/index.html")
            self.assertEqual(status, 200)
        finally:
            log = stop(server)
        self.assertNotIn("Traceback", log)


if __name__ == "__main__":
    unittest.main()
