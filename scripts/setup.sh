#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine: the native toolchain, the
# MinGW cross compiler, 32-bit Wine, a virtual X display and a Japanese font. Idempotent: it only
# asks apt for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build googletest python3 file
  clang libclang-rt-14-dev
  sox
  g++-mingw-w64-i686 wine wine32:i386 wine64
  xvfb x11-utils imagemagick fonts-ipafont-gothic python3-xlib
  time
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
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
