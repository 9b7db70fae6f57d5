#!/usr/bin/env python3
"""The release as a user gets it: built twice to the same bytes, the Debian package installed in a
throw-away root and run, its manual page rendered, and the Windows zip unpacked into a folder with
Japanese characters and a space and its MiruWav.exe run under Wine for one batch.

Usage: test_release.py --driver e2e_driver.exe [unittest options]

Runs scripts/release.sh twice (build folders build/release-a and build/release-b); dist/ holds
the packages afterwards.
"""
import argparse
import filecmp
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import run_e2e  # noqa: E402

DRIVER = None
GUIDE = "はじめにお読みください.txt"
ZIP_ENTRIES = ["MiruWav.exe", "kva2wav.exe", GUIDE, "README-en.txt", "LICENSE.txt"]
# What the window can say, each of which the guide explains.
MESSAGES = [
    "変換ボタンを押してファイルを選択してください。", "変換中．．．", "変換終了しました。", "変換中止しました。",
    "ファイルオープンエラー！", "終了します。", "メモリ確保できません！", "ファイル読み込みエラー！",
    "ファイル書き込みエラー！",
]
# The demo archive's sound entries: file name, frames (one channel, 22050 Hz, 16 bits).
DEMO_SOUNDS = {"ボイス01.wav": 11025, "ボイス02.wav": 11025, "se_chime.wav": 17640}


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(MiruWav VERSION (\S+)", f.read())[1]


VERSION = project_version()
ZIP_NAME = f"MiruWav-{VERSION}-win32.zip"
DEB_NAME = f"kva2wav_{VERSION}_amd64.deb"
WEB_NAME = f"MiruWav-{VERSION}-web.zip"


def release(build):
    subprocess.run(["scripts/release.sh"], cwd=ROOT, check=True, env=dict(os.environ, MIRUWAV_RELEASE_BUILD=build),
                   stdout=subprocess.DEVNULL)


# Which component each linked library or start file belongs to, by the name the notices use.
WINDOWS_PARTS = {
    "libstdc++.a": "libstdc++", "libgcc.a": "libgcc", "libgcc_eh.a": "libgcc", "crtbegin.o": "libgcc",
    "crtend.o": "libgcc", "libmingw32.a": "MinGW-w64 runtime", "libmingwex.a": "MinGW-w64 runtime",
    "libmsvcrt.a": "MinGW-w64 runtime", "libmoldname.a": "MinGW-w64 runtime", "crt2.o": "MinGW-w64 runtime",
    "crt2u.o": "MinGW-w64 runtime", "libpthread.a": "winpthreads", "libwinpthread.a": "winpthreads",
    # The runtime's own GUID definitions (the taskbar's COM interface) and shell32 helpers.
    "libuuid.a": "MinGW-w64 runtime", "libshell32.a": "MinGW-w64 runtime",
}
LINUX_PARTS = {
    "Scrt1.o": "glibc", "crt1.o": "glibc", "crti.o": "glibc", "crtn.o": "glibc", "libc_nonshared.a": "libc_nonshared",
    "crtbeginS.o": "crtbegin", "crtendS.o": "crtbegin", "crtbegin.o": "crtbegin", "crtend.o": "crtbegin",
    "libgcc.a": "libgcc", "libc.so.6": "glibc", "libm.so.6": "glibc", "libmvec.so.1": "glibc",
    "libstdc++.so.6": "libstdc++", "libgcc_s.so.1": "libgcc",
}
GDTOA_MEMBERS = re.compile(r"(gdtoa|dmisc|gmisc|misc|g_\w+|strtod\w*|strtof|smisc|sum|ulp|hd_init|gethex)\.o$")
IMPORT_STUB = re.compile(r"^lib\w+?(s\d{5}|h|t)\.o$")


def linked_parts(map_path, table):
    """The components of the third-party code the linker put into one program, from its map."""
    with open(map_path) as f:
        text = f.read()
    head = text.split("Memory Configuration")[0]
    members = {}
    for archive, member in re.findall(r"^(\S+\.a)\((\S+)\)$", head, re.M):
        members.setdefault(archive, set()).add(member)
    files = [path for path in re.findall(r"^LOAD (\S+)$", text, re.M) if path.endswith(".o")]
    parts, unknown = set(), set()
    for path in list(members) + files:
        if not path.startswith("/"):
            continue  # our own objects and libraries, from the build folder
        name = os.path.basename(path)
        if name in table:
            parts.add(table[name])
        elif all(IMPORT_STUB.match(member) for member in members.get(path, {"?"})):
            parts.add("MinGW-w64 runtime")  # import libraries of Windows DLLs
        else:
            unknown.add(name)
        if name == "libmingwex.a" and any(GDTOA_MEMBERS.search(m) for m in members[path]):
            parts.add("gdtoa")
    return parts, unknown


def options_of(text):
    """The (short, long, value) of each option line of a help text or a rendered manual page."""
    found = set()
    for line in text.splitlines():
        match = re.match(r"^ {2,7}(?:(-\w), )?(--[\w-]+)(?: (\w+))?(?:\s|$)", line)
        if match:
            found.add(match.groups(""))
        elif re.match(r"^ {2,7}--(\s|$)", line):
            found.add(("", "--", ""))
    return found


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="miruwav-release-")
        release("build/release-a")
        cls.first = os.path.join(cls.dir, "first")
        os.makedirs(cls.first)
        for name in (ZIP_NAME, DEB_NAME, WEB_NAME):
            shutil.copy(os.path.join(ROOT, "dist", name), cls.first)
        release("build/release-b")
        cls.zip = os.path.join(ROOT, "dist", ZIP_NAME)
        cls.deb = os.path.join(ROOT, "dist", DEB_NAME)
        cls.root = os.path.join(cls.dir, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True)
        cls.kva2wav = os.path.join(cls.root, "usr", "bin", "kva2wav")
        cls.demo = os.path.join(cls.dir, "miru-demo.kva")
        subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "make_demo.py"), cls.demo], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_two_builds_give_the_same_bytes(self):
        for name in (ZIP_NAME, DEB_NAME, WEB_NAME):
            with self.subTest(name):
                self.assertTrue(filecmp.cmp(os.path.join(self.first, name), os.path.join(ROOT, "dist", name),
                                            shallow=False), f"{name} differs between two builds")

    def test_the_zip_holds_the_programs_the_guides_and_the_licence(self):
        with zipfile.ZipFile(self.zip) as z:
            self.assertEqual([entry.filename for entry in z.infolist()], ZIP_ENTRIES)
            self.assertTrue(z.getinfo(GUIDE).flag_bits & 0x800, "the guide's name is not flagged as UTF-8")
            guide = z.read(GUIDE)
            licence = z.read("LICENSE.txt").decode("utf-8")
            readme = z.read("README-en.txt").decode("utf-8")
            program = z.read("MiruWav.exe")
        # The version record and the manifest carry the project's version in Windows' four parts.
        quad = VERSION + ".0"
        self.assertIn(f'name="MiruWav" version="{quad}"'.encode(), program)
        fixed = program.find(b"\xbd\x04\xef\xfe")  # VS_FIXEDFILEINFO's signature
        major, minor, patch = (int(part) for part in VERSION.split("."))
        self.assertEqual(struct.unpack_from("<4I", program, fixed + 8),
                         ((major << 16) | minor, patch << 16, (major << 16) | minor, patch << 16))
        self.assertIn(("FileVersion\0\0" + quad + "\0").encode("utf-16-le"), program)
        self.assertTrue(guide.startswith(b"\xef\xbb\xbf"), "the guide has no byte-order mark")
        text = guide[3:].decode("utf-8")
        self.assertNotIn("\n", text.replace("\r\n", ""), "a line of the guide does not end in CR LF")
        for message in MESSAGES:
            self.assertIn(message, text)
        for topic in (VERSION, "Program Files", "kva2wav.exe", "ドロップ", "MiruWav.exe と同じフォルダ"):
            self.assertIn(topic, text)
        self.assertIn(VERSION, readme)
        self.assertIn("Copyright (c) 2026 MiruWav developers", licence)
        self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", licence)

    def test_the_web_zip_is_the_site_that_the_service_worker_keeps_offline(self):
        with zipfile.ZipFile(os.path.join(ROOT, "dist", WEB_NAME)) as z:
            self.assertIsNone(z.testzip())
            names = set(z.namelist())
            page = z.read("index.html").decode("utf-8")
            keeper = z.read("sw.js").decode("utf-8")
            manifest = z.read("manifest.webmanifest").decode("utf-8")
            licence = z.read("LICENSE.txt").decode("utf-8")
            module = z.read("miruwav.wasm")
            scripts = {name: z.read(name).decode("utf-8") for name in names if name.endswith(".js")}
        self.assertEqual(module[:4], b"\0asm")
        # The tests' fault hook (MIRUWAV_WEB_FAULTS) is left out of the release's module.
        self.assertNotIn(b"miruwav-trap", module, "the release's module holds the tests' fault hook")
        self.assertIn('http-equiv="Content-Security-Policy"', page)
        # Every file the page loads is in the zip, and the service worker keeps each of them: those
        # of index.html, and those that its scripts import, start as workers or name for a fetch.
        # A link within the page (href="#...") loads nothing.
        loaded = set(re.findall(r'(?:src|href)="([^"#][^"]*)"', page))
        self.assertTrue(loaded, "index.html loads nothing")
        # A statement's "from '...'" only, so that a text holding the word "from" is no import.
        uses = re.compile(r"(?:^\s*(?:import|export)\b[^';]*?\bfrom\s+|^\s*import\s+|\bimport\(\s*|importScripts\("
                          r"\s*|new Worker\(\s*|\.register\(\s*)'([^']+)'", re.M)
        for name, script in scripts.items():
            if name != "miruwav.js":
                loaded |= {os.path.normpath(os.path.join(os.path.dirname(name), used)) for used in uses.findall(script)}
        self.assertLessEqual({"page.js", "protocol.js", "worker.js", "sw.js", "miruwav.js"},
                             loaded, "the scripts' imports were not found")
        self.assertIn('"miruwav.wasm"', scripts["miruwav.js"], "miruwav.js does not name its module")
        loaded.add("miruwav.wasm")
        # The manifest the page links, and the icons it names, which an installed page shows offline.
        self.assertIn("manifest.webmanifest", loaded, 'index.html has no <link rel="manifest">')
        icons = {icon["src"] for icon in json.loads(manifest)["icons"]}
        self.assertTrue({"icon-192.png", "icon-512.png", "icon-maskable-512.png"} <= icons, f"the manifest's icons: {icons}")
        loaded |= icons
        kept = set(re.findall(r"'([^']+)'", re.search(r"SITE = \[([^\]]*)\]", keeper)[1])) - {"./"}
        for name in loaded | kept:
            self.assertIn(name, names, f"{name} is loaded or kept offline but not in {WEB_NAME}")
        self.assertEqual(names - kept, {"LICENSE.txt"}, "a file of the site is not kept for offline use")
        # The cache they are kept in is named after this version and their content.
        self.assertRegex(keeper, r"(?m)^const CACHE = 'miruwav-" + re.escape(VERSION) + r"-[0-9a-f]{16}';$")
        self.assertIn("Copyright (c) 2026 MiruWav developers", licence)
        for part in ("musl", "libc++", "Emscripten"):
            self.assertIn(part, licence)

    def test_every_linked_component_is_named_with_its_licence(self):
        with zipfile.ZipFile(self.zip) as z:
            notices = {"win32": z.read("LICENSE.txt").decode("utf-8")}
        with open(os.path.join(self.root, "usr", "share", "doc", "kva2wav", "copyright")) as f:
            notices["linux"] = f.read()
        # (system, map, table, components at least: the C++ runtime, libgcc, the C runtime, ...)
        maps = [("win32", "MiruWav.exe.map", WINDOWS_PARTS, 4), ("win32", "kva2wav.exe.map", WINDOWS_PARTS, 5),
                ("linux", "kva2wav.map", LINUX_PARTS, 2)]
        for system, name, table, least in maps:
            with self.subTest(name):
                parts, unknown = linked_parts(os.path.join(ROOT, "build", "release-b", "maps-" + system, name), table)
                self.assertEqual(unknown, set(), "linked in, but belonging to no known component")
                self.assertGreaterEqual(len(parts), least, parts)
                for part in parts:
                    self.assertIn(part, notices[system], f"{part} is linked into {name} but not named")
        needed = subprocess.run(["readelf", "-d", self.kva2wav], capture_output=True, text=True, check=True).stdout
        for library in re.findall(r"\(NEEDED\)\s+Shared library: \[(\S+)\]", needed):
            self.assertIn(LINUX_PARTS.get(library, library), notices["linux"])

    def test_the_package_passes_lintian(self):
        result = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^E: ")

    def test_the_package_holds_what_a_user_needs(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True, check=True).stdout
        files = sorted(line.split()[-1] for line in listing.splitlines() if line.startswith("-"))
        self.assertEqual(files, ["./usr/bin/kva2wav", "./usr/share/bash-completion/completions/kva2wav",
                                 "./usr/share/doc/kva2wav/changelog.gz", "./usr/share/doc/kva2wav/copyright",
                                 "./usr/share/man/man1/kva2wav.1.gz"])
        control = subprocess.run(["dpkg-deb", "-f", self.deb], capture_output=True, text=True, check=True).stdout
        self.assertIn(f"Version: {VERSION}\n", control)
        # Derived from the binary: its C++ runtime and the C library, with versions.
        self.assertRegex(control, r"Depends: .*libc6 \(>= [\d.]+\).*libstdc\+\+6 \(>= [\d.]+\)")

    def test_the_installed_kva2wav_converts_the_demo_archive(self):
        out = os.path.join(self.dir, "linux-out")
        result = subprocess.run([self.kva2wav, "-o", out, self.demo], capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(out, "miru-demo")
        self.assertEqual(sorted(os.listdir(folder)), sorted(DEMO_SOUNDS))
        for name, frames in DEMO_SOUNDS.items():
            with wave.open(os.path.join(folder, name), "rb") as w:
                self.assertEqual((w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes()),
                                 (1, 22050, 2, frames), name)
        version = subprocess.run([self.kva2wav, "--version"], capture_output=True, text=True, check=True).stdout
        self.assertEqual(version, f"kva2wav (MiruWav) {VERSION}\nLicense: MIT\n")

    def rendered_manual(self):
        page = os.path.join(self.root, "usr", "share", "man", "man1", "kva2wav.1.gz")
        result = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                                env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8"))
        return result

    def test_the_manual_page_renders_without_warnings_and_says_what_help_says(self):
        result = self.rendered_manual()
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        page = re.sub(r".\x08", "", result.stdout)
        sections = re.findall(r"(?m)^([A-Z][A-Z ]+)$", page)
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "NAME RULES", "EXAMPLES"):
            self.assertIn(section, sections)
        options = page.split("\nOPTIONS\n")[1].split("\nEXIT STATUS\n")[0]
        help_text = subprocess.run([self.kva2wav, "--help"], capture_output=True, text=True, check=True).stdout
        self.assertEqual(options_of(options), options_of(help_text))
        self.assertGreaterEqual(len(options_of(help_text)), 7)
        statuses = page.split("\nEXIT STATUS\n")[1].split("\nNAME RULES\n")[0]
        self.assertEqual(re.findall(r"(?m)^ {7}(\d+)\s", statuses),
                         re.findall(r"(\d+) [a-z]", help_text.split("Exit status:")[1]))
        self.assertIn(VERSION, page)

    def test_bash_completion_offers_the_options_of_help(self):
        script = os.path.join(self.root, "usr", "share", "bash-completion", "completions", "kva2wav")
        shown = subprocess.run(["bash", "-c", f'source "{script}"; COMP_WORDS=(kva2wav -); COMP_CWORD=1; '
                                '_kva2wav; printf "%s\\n" "${COMPREPLY[@]}"'],
                               capture_output=True, text=True, check=True).stdout.split()
        help_text = subprocess.run([self.kva2wav, "--help"], capture_output=True, text=True, check=True).stdout
        offered = {word for option in options_of(help_text) for word in option[:2] if word}
        self.assertEqual(set(shown), offered)

    def test_the_unpacked_window_converts_a_batch_under_wine(self):
        self.assertTrue(DRIVER, "--driver is needed for the window's batch")
        base = os.path.join(self.dir, "ミルフェ 変換")
        folder = os.path.join(base, "MiruWav 1.1")
        os.makedirs(folder)
        subprocess.run(["unzip", "-q", self.zip, "-d", folder], check=True)
        self.assertEqual(sorted(os.listdir(folder)), sorted(ZIP_ENTRIES))
        game = os.path.join(base, "ゲーム フォルダ")
        data = os.path.join(game, "Miru", "Data")
        os.makedirs(data)
        shutil.copy(self.demo, data)
        wine = run_e2e.Wine(os.path.join(self.dir, "wine"))
        driver = app = None
        try:
            wine.start()
            driver = run_e2e.Driver(wine, DRIVER)
            wine.reg_set("REG_SZ", run_e2e.windows_path(game))
            app = run_e2e.App(wine, driver, os.path.join(folder, "MiruWav.exe"), folder)
            app.open_dialog()
            app.driver.ask('dialog-ok "miru-demo.kva"')
            self.assertEqual(app.wait_box(), (run_e2e.BOX_CAPTION, run_e2e.DONE_TEXT, False))
            app.press_box_ok()
            app.wait_idle()
            app.quit()
        finally:
            run_e2e.tear_down(wine, driver, app)
        self.assertEqual(sorted(os.listdir(folder)), sorted(ZIP_ENTRIES + ["miru-demo"]))
        written = os.path.join(folder, "miru-demo")
        self.assertEqual(sorted(os.listdir(written)), sorted(DEMO_SOUNDS))
        # The same bytes as the Linux package's kva2wav writes.
        out = os.path.join(self.dir, "reference")
        subprocess.run([self.kva2wav, "-q", "-o", out, self.demo], check=True)
        for name in DEMO_SOUNDS:
            self.assertTrue(filecmp.cmp(os.path.join(written, name), os.path.join(out, "miru-demo", name),
                                        shallow=False), name)


def main():
    global DRIVER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", help="e2e_driver.exe of the win32 build")
    args, rest = parser.parse_known_args()
    DRIVER = os.path.abspath(args.driver) if args.driver else None
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
