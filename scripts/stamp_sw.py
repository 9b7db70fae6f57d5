#!/usr/bin/env python3
"""Writes the service worker of a built site: sw.js as it is in web/, with its cache named after the
version and the content of the site's files, and the list of those files, which it keeps for
offline use. A new build whose files differ gets a new cache name, so browsers install it afresh
and drop the old cache. web/CMakeLists.txt runs it once the site's other files are in place.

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


def stamp(version, template, site, files):
    names = sorted(set(files) | {"sw.js"})
    for name in names:
        # The list is written as single-quoted strings, and each name is a URL relative to the site.
        if not re.fullmatch(r"[A-Za-z0-9._\-]+(/[A-Za-z0-9._\-]+)*", name) or ".." in name.split("/"):
            sys.exit(f"stamp_sw: {name!r} is not a plain file name of the site")
    for pattern in (CACHE_LINE, SITE_LINE):
        if len(pattern.findall(template)) != 1:
            sys.exit(f"stamp_sw: the template must hold one line matching {pattern.pattern}")
    digest = hashlib.sha256()
    # sw.js counts without the lines filled in here, so that stamping a stamped copy again gives
    # the same name.
    own = SITE_LINE.sub("", CACHE_LINE.sub("", template)).encode()
    for name in names:
        if name == "sw.js":
            content = own
        else:
            with open(os.path.join(site, name), "rb") as f:
                content = f.read()
        digest.update(b"%s\0%d\0" % (name.encode(), len(content)))
        digest.update(content)
    cache = f"miruwav-{version}-{digest.hexdigest()[:16]}"
    listed = ", ".join(f"'{name}'" for name in ["./"] + names)
    text = CACHE_LINE.sub(lambda _: f"const CACHE = '{cache}';", template)
    text = SITE_LINE.sub(lambda _: f"const SITE = [{listed}];", text)
    # Into place at once: the folder may be served while it is rebuilt.
    target = os.path.join(site, "sw.js")
    with open(target + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(target + ".part", target)
    return cache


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
