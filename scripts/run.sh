#!/usr/bin/env bash
# Builds and starts MiruWav: on Linux, the Windows program under Wine on this display; with
# --cli, kva2wav on the demo archive instead; with --web, the page, served on 127.0.0.1. A demo
# archive is made in build/demo/ for a first try.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  --cli) scripts/setup.sh native ;;
  --web) scripts/setup.sh page ;;
  *) scripts/setup.sh win32 ;;
esac
demo=build/demo/miru-demo.kva
mkdir -p build/demo
python3 scripts/make_demo.py "$demo"

if [ "${1:-}" = "--cli" ]; then
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target kva2wav
  build/linux/kva2wav -o build/demo/out "$demo"
  echo "The WAV files are in build/demo/out/miru-demo/"
  exit 0
fi

if [ "${1:-}" = "--web" ]; then
  cmake --preset web >/dev/null
  # The site alone (the page's files and the module), not the tests the preset also builds.
  cmake --build --preset web --target site
  port=${MIRUWAV_PORT:-8765}
  echo "MiruWav in the browser: open http://127.0.0.1:$port/ and drop $(pwd)/$demo on the page."
  echo "(Ctrl+C stops the server.)"
  # On loopback only, with the headers a web server of the site should send (README: "In the browser").
  exec python3 scripts/serve_web.py --port "$port" build/web/site
fi

cmake --preset win32 >/dev/null
cmake --build --preset win32 --target MiruWav
if [ -z "${DISPLAY:-}" ]; then
  echo "run: there is no display (DISPLAY is not set), so the window cannot be shown." >&2
  echo "run: start it from a desktop session, or try 'scripts/run.sh --cli' to convert the demo archive." >&2
  exit 1
fi
. scripts/wine-env
export WINEPREFIX=${WINEPREFIX:-$MIRUWAV_WINEPREFIX} WINEDEBUG=${WINEDEBUG:--all}
scripts/wine-prefix.sh "$WINEPREFIX"
echo "Starting MiruWav.exe. Press 変換 and pick $(pwd)/$demo; the WAV files go to build/win32/miru-demo/."
exec wine build/win32/MiruWav.exe
