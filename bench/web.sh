#!/usr/bin/env bash
# The page's benchmark beside native kva2wav (see bench/web.mjs); prints figures, never fails
# because of one.
#
# Usage: bench/web.sh [-r ROUNDS] [-d DATA_DIR] [-o zip]   (defaults: 5 rounds, build/bench-data; -o zip
#        runs the zip's part alone: the folder save, the zip and their floor in Chromium and Firefox)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
data=build/bench-data
only=
while getopts "r:d:o:h" option; do
  case $option in
    r) rounds=$OPTARG ;;
    d) data=$OPTARG ;;
    o) only=$OPTARG ;;
    *) sed -n '2,6p' "$0"; exit 2 ;;
  esac
done

# The page's build, and Debian's chromium and firefox-esr that the benchmark drives.
scripts/setup.sh page browsers
# Build folders of the benchmark's own, so that the test builds keep their settings.
if [[ ! -f build/bench/CMakeCache.txt ]]; then
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRUWAV_TESTS=OFF >/dev/null
fi
cmake --build build/bench --target kva2wav make_archive >/dev/null
cmake --preset web -B build/web-bench -DMIRUWAV_TESTS=OFF >/dev/null
cmake --build build/web-bench >/dev/null
exec node bench/web.mjs --site build/web-bench/site --kva2wav build/bench/kva2wav \
  --make-archive build/bench/make_archive --data "$data" --rounds "$rounds" ${only:+--only "$only"}
