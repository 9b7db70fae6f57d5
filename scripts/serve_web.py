#!/usr/bin/env python3
"""Serves the page's built site on 127.0.0.1 with the headers the release's web zip asks of any web
server: the Content-Security-Policy as a header (Workers never see the page's <meta> policy),
Cache-Control: no-cache (so that a rebuild is never mixed with old files), and the types of .js,
.wasm and the manifest. scripts/run.sh --web and the browser tests both serve the site through it.
It serves only regular files whose real path lies inside the site: a path it cannot map, one with
a ".." part in any encoding, and a link that leads out of the site are all "not found".

Usage: serve_web.py [--port N] SITE_DIR    (default port: $MIRUWAV_PORT, else 8765; 0 picks a free one)
"""
import argparse
import functools
import http.server
import os
import sys
import urllib.parse

# The page's own policy, the same as its <meta> one, for every file but the Worker's script.
PAGE_POLICY = ("default-src 'self'; script-src 'self'; media-src 'self' blob:; object-src 'none'; "
               "base-uri 'self'; form-action 'none'")
# The Worker compiles miruwav.wasm, which a policy allows only with 'wasm-unsafe-eval'. A dedicated
# Worker takes its policy from its own script's response, so only worker.js carries it.
WORKER_POLICY = PAGE_POLICY.replace("script-src 'self'", "script-src 'self' 'wasm-unsafe-eval'")
WORKER_SCRIPTS = {"worker.js"}

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".webmanifest": "application/manifest+json",
    ".txt": "text/plain; charset=utf-8",
    ".json": "application/json",
}


# What is read of a request that is refused for its length before it is answered: the rest of its
# line and its headers, so that closing the connection does not reset it before the answer is read.
DRAIN_LIMIT = 1 << 20


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **TYPES}
    # A client that stops sending mid-request holds its thread no longer than this.
    timeout = 30

    def end_headers(self):
        # A request refused before its line was parsed (414) has no path yet.
        name = urllib.parse.urlsplit(getattr(self, "path", "")).path.rsplit("/", 1)[-1]
        self.send_header("Content-Security-Policy", WORKER_POLICY if name in WORKER_SCRIPTS else PAGE_POLICY)
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def send_error(self, code, message=None, explain=None):
        if code == http.HTTPStatus.REQUEST_URI_TOO_LONG:
            self.drain_request()
        super().send_error(code, message, explain)

    def drain_request(self):
        """Reads what is left of an over-long request line, and its headers, up to DRAIN_LIMIT."""
        read = 0
        try:
            line = b""
            while read < DRAIN_LIMIT and not line.endswith(b"\n"):
                line = self.rfile.readline(65537)
                if not line:
                    return
                read += len(line)
            while read < DRAIN_LIMIT:
                line = self.rfile.readline(65537)
                read += len(line)
                if line in (b"\r\n", b"\n", b""):
                    return
        except OSError:
            pass

    def site_path(self):
        """The real path of the file the request names inside the site, or None when it names none:
        a NUL or an undecodable byte, a ".." or "." part (in any encoding: the path is decoded before
        it is split), or a real path (links followed) outside the site."""
        url_path = urllib.parse.urlsplit(self.path).path
        try:
            decoded = urllib.parse.unquote(url_path, errors="strict")
        except UnicodeDecodeError:
            return None
        if "\0" in decoded or "\\" in decoded:
            return None
        parts = decoded.split("/")
        if any(part in (".", "..") for part in parts):
            return None
        return self.inside_site(os.path.join(self.directory, *[part for part in parts if part]))

    def inside_site(self, path):
        """`path` with its links followed, when that lies inside the site; else None."""
        root = os.path.realpath(self.directory)
        try:
            real = os.path.realpath(path)
        except (OSError, ValueError):
            return None
        return real if real == root or real.startswith(root + os.sep) else None

    def send_head(self):
        try:
            return self.open_head()
        except Exception as error:  # noqa: BLE001 - answered, never left as an empty reply
            self.log_error("cannot answer %r: %s", self.path, error)
            self.send_error(http.HTTPStatus.INTERNAL_SERVER_ERROR, "The server could not answer")
            return None

    def open_head(self):
        path = self.site_path()
        url_path = urllib.parse.urlsplit(self.path).path
        if path is None:
            self.send_error(http.HTTPStatus.NOT_FOUND, "File not found")
            return None
        if os.path.isdir(path):
            if not url_path.endswith("/"):
                self.send_response(http.HTTPStatus.MOVED_PERMANENTLY)
                self.send_header("Location", url_path + "/")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            path = self.inside_site(os.path.join(path, "index.html"))
            if path is None:
                self.send_error(http.HTTPStatus.NOT_FOUND, "File not found")
                return None
        try:
            body = open(path, "rb")
        except OSError:
            self.send_error(http.HTTPStatus.NOT_FOUND, "File not found")
            return None
        stat = os.fstat(body.fileno())
        # The file's identity to the nanosecond, and no Last-Modified: that counts whole seconds, so
        # a file rebuilt within the second of the copy a browser holds would be "not modified".
        tag = f'"{stat.st_ino:x}-{stat.st_size:x}-{stat.st_mtime_ns:x}"'
        if tag in (part.strip() for part in self.headers.get("If-None-Match", "").split(",")):
            body.close()
            self.send_response(http.HTTPStatus.NOT_MODIFIED)
            self.send_header("ETag", tag)
            self.end_headers()
            return None
        self.send_response(http.HTTPStatus.OK)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Length", str(stat.st_size))
        self.send_header("ETag", tag)
        self.end_headers()
        return body

    def list_directory(self, path):
        self.send_error(http.HTTPStatus.NOT_FOUND, "No such file")
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, default=int(os.environ.get("MIRUWAV_PORT") or 8765))
    parser.add_argument("site")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.site, "index.html")):
        sys.exit(f"serve_web: no index.html in {args.site}: build the web preset first")
    handler = functools.partial(SiteHandler, directory=args.site)
    # Loopback only: the page is for this machine's browser, and nothing in it needs a network.
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        print(f"Serving {args.site} on 127.0.0.1 port {server.server_address[1]}", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
