#!/usr/bin/env bash
# Builds the release from the checked-out tree into dist/: the Windows zip, the Debian package and
# the static site of the page.
# Two runs on one commit give the same bytes: times come from the last commit, the build paths
# are mapped away, and the archives hold their entries in a fixed order with fixed times.
#
#   scripts/release.sh            (MIRUWAV_RELEASE_BUILD=DIR sets the build folder; default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
# The native and MinGW compilers, Emscripten, the npm packages of the page and dpkg's tools.
scripts/setup.sh package

version=$(sed -n 's/^project(MiruWav VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt" >&2; exit 1; }
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "release: not a git checkout: set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8
umask 022
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "release: note: the tree has uncommitted changes; the packages are built from it as it is" >&2
fi

build=${MIRUWAV_RELEASE_BUILD:-build/release}
case $build in /*) ;; *) build=$repo/$build ;; esac
# The folder is emptied first, so it must be one of the tree's own build folders.
case $(realpath -m "$build") in
  "$repo"/build/?*) ;;
  *) echo "release: the build folder must be inside $repo/build/" >&2; exit 1 ;;
esac
arch=$(dpkg --print-architecture)
rm -rf "$build"
mkdir -p "$build/maps-linux" "$build/maps-win32" dist
rm -f "dist/MiruWav-$version-win32.zip" "dist/kva2wav_${version}_${arch}.deb" "dist/MiruWav-$version-web.zip"

# ---- build both presets, without the tests
prefix_map="-ffile-prefix-map=$repo=."
# Debian's hardening flags for the package's binary, without debug information: it would carry
# the build folder into the build ID.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cmake --preset linux -B "$build/linux" -DMIRUWAV_TESTS=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS) $prefix_map" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) $prefix_map" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-Map=$build/maps-linux" >/dev/null
cmake --build "$build/linux" -j "$(nproc)" --target kva2wav
# PE files carry a link time unless told not to.
cmake --preset win32 -B "$build/win32" -DMIRUWAV_TESTS=OFF \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" \
  -DCMAKE_EXE_LINKER_FLAGS="-s -Wl,--no-insert-timestamp -Wl,-Map=$build/maps-win32" >/dev/null
cmake --build "$build/win32" -j "$(nproc)" --target MiruWav kva2wav
cmake --preset web -B "$build/web" -DMIRUWAV_TESTS=OFF \
  -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
cmake --build "$build/web" -j "$(nproc)"

release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d)
fill() { sed -e "s/@VERSION@/$version/g" -e "s/@RELEASE_DATE@/$release_date/g" "$1"; }
crlf() { sed -e 's/$/\r/'; }
stamp() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

# ---- the Windows zip
zipdir=$build/zip
guide=はじめにお読みください.txt
mkdir -p "$zipdir"
cp "$build/win32/MiruWav.exe" "$build/win32/kva2wav.exe" "$zipdir/"
# Notepad takes a file for UTF-8 by its byte-order mark.
{ printf '\357\273\277'; fill packaging/readme-ja.txt | crlf; } >"$zipdir/$guide"
fill packaging/README-en.txt | crlf >"$zipdir/README-en.txt"
{ cat LICENSE; echo; echo; cat packaging/third-party-win32.txt; } | crlf >"$zipdir/LICENSE.txt"
python3 scripts/make_zip.py "dist/MiruWav-$version-win32.zip" \
  "$zipdir/MiruWav.exe" "$zipdir/kva2wav.exe" "$zipdir/$guide" "$zipdir/README-en.txt" "$zipdir/LICENSE.txt"

# ---- the static site: the page, its worker and the module, served from any folder
site=$build/site
cp -r "$build/web/site" "$site"
{
  cat LICENSE; echo; echo
  cat packaging/third-party-web.txt; echo
  echo "The Emscripten runtime (Debian's copyright file of emscripten)"; echo "----------"
  cat /usr/share/doc/emscripten/copyright
} >"$site/LICENSE.txt"
python3 scripts/make_zip.py --tree "$site" "dist/MiruWav-$version-web.zip"

# ---- the Debian package
root=$build/deb/root
doc=$root/usr/share/doc/kva2wav
install -d "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1" "$root/usr/share/bash-completion/completions" "$doc"
install -m 755 "$build/linux/kva2wav" "$root/usr/bin/kva2wav"
strip --remove-section=.comment --remove-section=.note --strip-unneeded "$root/usr/bin/kva2wav"
fill packaging/kva2wav.1.in | gzip -9n >"$root/usr/share/man/man1/kva2wav.1.gz"
install -m 644 packaging/kva2wav.bash-completion "$root/usr/share/bash-completion/completions/kva2wav"
install -m 644 packaging/copyright "$doc/copyright"
{
  echo "kva2wav ($version) unstable; urgency=medium"
  echo
  echo "  * Release $version; CHANGELOG.md of the sources says what it holds."
  echo
  echo " -- MiruWav developers <miruwav@example.org>  $(date -u -R -d "@$SOURCE_DATE_EPOCH")"
} | gzip -9n >"$doc/changelog.gz"
chmod 644 "$root/usr/share/man/man1/kva2wav.1.gz" "$doc/changelog.gz"

# The dependencies are those of the binary, as dpkg-shlibdeps finds them.
shlibs=$build/deb/shlibs
mkdir -p "$shlibs/debian"
printf 'Source: kva2wav\n\nPackage: kva2wav\nArchitecture: any\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "$root/usr/bin/kva2wav" | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "release: dpkg-shlibdeps found no dependencies" >&2; exit 1; }
# Installed-Size as dpkg counts it: KiB per file, rounded up, and one per folder.
size=$(find "$root" -path "$root/DEBIAN" -prune -o \( -type f -printf '%s\n' -o -type d -printf '1024\n' \) |
       awk '{ total += int(($1 + 1023) / 1024) } END { print total }')
cat >"$root/DEBIAN/control" <<CONTROL
Package: kva2wav
Version: $version
Architecture: $arch
Maintainer: MiruWav developers <miruwav@example.org>
Installed-Size: $size
Depends: $depends
Section: sound
Priority: optional
Description: convert the sound archives of the game Mirufe into WAV files
 kva2wav reads the .kva sound archives of the game Mirufe and writes every
 sound entry as an ordinary RIFF/WAVE file, the samples byte for byte, one
 folder per archive. It lists archives, converts with several workers, and
 converts damaged archives as far as they are sound.
CONTROL
(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 755 {} +
stamp "$root"
dpkg-deb --root-owner-group -Zxz --build "$root" "dist/kva2wav_${version}_${arch}.deb" >/dev/null

(cd dist && sha256sum "MiruWav-$version-win32.zip" "kva2wav_${version}_${arch}.deb" "MiruWav-$version-web.zip")
