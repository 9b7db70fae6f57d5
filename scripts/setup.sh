#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine: the native toolchain, the
# MinGW cross compiler, 32-bit Wine, a virtual X display, a Japanese font and the tools that
# build and check the release packages, and for the browser front end Emscripten, the browsers its
# tests drive and the npm packages of the lockfile. Idempotent: it only asks apt for what is
# missing, and npm only when the lockfile is newer than what it installed.
# Usage: setup.sh [--native]   (--native: only what the Linux build of kva2wav needs)
set -euo pipefail

native=(build-essential cmake ninja-build googletest libgtest-dev python3 git)
packages=("${native[@]}"
  file
  # The runtime libraries that go with Debian's default clang, whichever release this is.
  clang libclang-rt-dev
  sox
  g++-mingw-w64-i686 wine wine32:i386 wine64
  xvfb x11-utils imagemagick fonts-ipafont-gothic python3-xlib
  time
  # The command-line tests read kva2wav's progress line off a terminal of 40 columns.
  tmux
  dpkg-dev lintian man-db groff-base unzip
  # The browser front end: its compiler, and the browsers its tests drive.
  emscripten chromium firefox-esr nodejs
)
windows=1
if [ "${1:-}" = "--native" ]; then
  packages=("${native[@]}")
  windows=
fi
# npm comes with some builds of nodejs; Debian's own nodejs has it apart.
if [ -n "$windows" ] && ! command -v npm >/dev/null; then
  packages+=(npm)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ -n "$windows" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

missing=()
for package in "${packages[@]}"; do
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
if [ -n "$windows" ]; then
  cd "$(dirname "$0")/.."
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    echo "setup: npm ci"
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund
    touch node_modules
  fi
fi
