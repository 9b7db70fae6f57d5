#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine: the native toolchain, the
# MinGW cross compiler, 32-bit Wine, a virtual X display, a Japanese font and the tools that
# build and check the release packages, and for the browser front end Emscripten, the browsers its
# tests drive and the npm packages of the lockfile. Idempotent: it only asks apt for what is
# missing, and npm only when the lockfile is newer than what it installed.
#
# Usage: setup.sh [MODE...]   installs the union of the modes' needs; with no mode, everything
#   native    the Linux build of kva2wav
#   page      building the page: the native tools, Emscripten, rsvg-convert, node and the npm
#             packages (the browser is the user's own)
#   browsers  Debian's chromium and firefox-esr, which the page's tests and benchmark drive, and
#             WebKitGTK's WebDriver and MiniBrowser, with the virtual display they run on
#   linux     the linux preset and its tests (a terminal for the progress line, sox)
#   asan      the linux-asan preset: linux, and clang with its sanitizer runtimes
#   win32     the win32 preset and its tests: MinGW, 32-bit Wine, a virtual display, the font
#   web       the web preset's tests: the page, the browsers, and win32 for the kva2wav.exe whose
#             results they expect
#   fuzz      the fuzz preset: clang with libFuzzer
#   package   scripts/release.sh: native, MinGW, the page, and dpkg's tools
#   release   the release's test: package, and lintian, man, unzip and win32 to run the zip
#   bench     bench/run.sh: native
set -euo pipefail
cd "$(dirname "$0")/.."

native=(build-essential cmake ninja-build googletest libgtest-dev libxxhash-dev python3 git)
# The runtime libraries that go with Debian's default clang, whichever release this is.
clang=(clang libclang-rt-dev)
# The command-line tests read kva2wav's progress line off a terminal of 40 columns; sox reads
# the WAV files back where it is installed; xxhsum checks the digests.
cli=(tmux sox xxhash)
windows=(g++-mingw-w64-i686 wine wine32:i386 wine64 xvfb x11-utils imagemagick fonts-ipafont-gothic python3-xlib)
# rsvg-convert draws the page's PNG icons from its SVG one.
page=(emscripten nodejs librsvg2-bin)
# webkit2gtk-driver brings WebKitWebDriver, and MiniBrowser with its library (the tests find it
# under /usr/lib/<triplet>/webkit2gtk-4.1/); it draws on an X display, hence Xvfb.
browsers=(chromium firefox-esr webkit2gtk-driver xvfb)
# The Firefox tests check each zip the page streams with unzip -t.
web_checks=(unzip)
packaging=(dpkg-dev file)
release_checks=(lintian man-db groff-base unzip time)

packages=()
npm_packages=
add_mode() {
  case $1 in
    native) packages+=("${native[@]}") ;;
    page) packages+=("${native[@]}" "${page[@]}"); npm_packages=1 ;;
    browsers) packages+=("${browsers[@]}") ;;
    linux) packages+=("${native[@]}" "${cli[@]}") ;;
    asan) add_mode linux; packages+=("${clang[@]}") ;;
    win32) packages+=("${native[@]}" "${cli[@]}" "${windows[@]}") ;;
    web) add_mode page; add_mode browsers; add_mode win32; packages+=("${web_checks[@]}") ;;
    fuzz) packages+=("${native[@]}" "${clang[@]}") ;;
    package) add_mode page; packages+=(g++-mingw-w64-i686 "${packaging[@]}") ;;
    release) add_mode package; add_mode win32; packages+=("${release_checks[@]}") ;;
    bench) add_mode native ;;
    *) echo "setup: unknown mode '$1' (see the head of $0)" >&2; exit 2 ;;
  esac
}
if [ $# -eq 0 ]; then
  set -- linux asan win32 web fuzz release
fi
for mode in "$@"; do add_mode "$mode"; done
# npm comes with some builds of nodejs; Debian's own nodejs has it apart.
if [ -n "$npm_packages" ] && ! command -v npm >/dev/null; then
  packages+=(npm)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if printf '%s\n' "${packages[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "setup: installing ${missing[*]:-(package lists only)}"
  as_root apt-get update -q
  if [ ${#missing[@]} -gt 0 ]; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

# The page's zip library and the test drivers, exactly as the lockfile pins them. The browsers
# are Debian's, so the packages must not download their own.
if [ -n "$npm_packages" ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    echo "setup: npm ci"
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
    touch node_modules
  fi
fi
