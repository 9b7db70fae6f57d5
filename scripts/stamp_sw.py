#!/usr/bin/env python3
"""Writes the service worker of a built site: sw.js as it is in web/, with its cache named after the
version and the content of the site's files, and the list of those files, which it keeps for
offline use. A new build whose files differ gets a new cache name, so browsers install it afresh
and drop the old cache. The same build name goes into the site's protocol.js, which the page, its
Worker and the service worker all import, so that each says which build it is. web/CMakeLists.txt
runs it once the site's other files are in place.

Usage: stamp_sw.py --version VERSION --template SW_JS SITE_DIR FILE...
  FILE: each file of the site other than sw.js, relative to SITE_DIR, with '/' between folders.
"""
import argparse
import hashlib
import os
import re
import sys

# The two lines of web/sw.js that this fills in; each must be there once.
CACHE_LINE = re.compile(r"^const CACHE = .*;$", re.M)
SITE_LINE = re.compile(r"^const SITE = .*;$", re.M)
# The line of web/protocol.js that names the build.
BUILD_LINE = re.compile(r"^export const BUILD = .*;$", re.M)
PROTOCOL = "protocol.js"


def stamp(version, template, site, files):
    names = sorted(set(files) | {"sw.js"})
    for name in names:
        # The list is written as single-quoted strings, and each name is a URL relative to the site.
        if not re.fullmatch(r"[A-Za-z0-9._\-]+(/[A-Za-z0-9._\-]+)*", name) or ".." in name.split("/"):
            sys.exit(f"stamp_sw: {name!r} is not a plain file name of the site")
    for pattern in (CACHE_LINE, SITE_LINE):
        if len(pattern.findall(template)) != 1:
            sys.exit(f"stamp_sw: the template must hold one line matching {pattern.pattern}")
    if PROTOCOL not in names:
        sys.exit(f"stamp_sw: the site has no {PROTOCOL} to name its build in")
    with open(os.path.join(site, PROTOCOL), encoding="utf-8") as f:
        protocol = f.read()
    if len(BUILD_LINE.findall(protocol)) != 1:
        sys.exit(f"stamp_sw: {PROTOCOL} must hold one line matching {BUILD_LINE.pattern}")
    digest = hashlib.sha256()
    # sw.js counts without the lines filled in here, so that stamping a stamped copy again gives
    # the same name.
    own = SITE_LINE.sub("", CACHE_LINE.sub("", template)).encode()
    # protocol.js likewise counts without its build line.
    own_protocol = BUILD_LINE.sub("", protocol).encode()
    for name in names:
        if name == "sw.js":
            content = own
        elif name == PROTOCOL:
            content = own_protocol
        else:
            with open(os.path.join(site, name), "rb") as f:
                content = f.read()
        digest.update(b"%s\0%d\0" % (name.encode(), len(content)))
        digest.update(content)
    build = f"{version}-{digest.hexdigest()[:16]}"
    cache = f"miruwav-{build}"
    listed = ", ".join(f"'{name}'" for name in ["./"] + names)
    text = CACHE_LINE.sub(lambda _: f"const CACHE = '{cache}';", template)
    text = SITE_LINE.sub(lambda _: f"const SITE = [{listed}];", text)
    # protocol.js first: a service worker that is new names a build whose files are all in place.
    write(os.path.join(site, PROTOCOL), BUILD_LINE.sub(lambda _: f"export const BUILD = '{build}';", protocol))
    write(os.path.join(site, "sw.js"), text)
    return cache


def write(target, text):
    # Into place at once: the folder may be served while it is rebuilt.
    with open(target + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(target + ".part", target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--template", required=True)
    parser.add_argument("site")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    with open(args.template, encoding="utf-8") as f:
        template = f.read()
    print(stamp(args.version, template, args.site, [name for name in args.files if name != "sw.js"]))


if __name__ == "__main__":
    main()
