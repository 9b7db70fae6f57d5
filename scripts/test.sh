#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and tests natively, with the
# sanitizers, for 32-bit Windows (the tests run under Wine, the end-to-end ones on a virtual
# display), runs each fuzz target briefly, and tests the release packages.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

jobs=$(nproc)
passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Configures, builds and tests one preset; adds its CTest counts to the totals.
run_preset() {
  local preset=$1
  shift
  echo "=== $preset"
  if ! cmake --preset "$preset" "$@" >"$log" 2>&1 || ! cmake --build --preset "$preset" -j "$jobs" >>"$log" 2>&1; then
    cat "$log"
    echo "=== $preset: build failed"
    failed=$((failed + 1))
    return
  fi
  ctest --preset "$preset" -j "$jobs" --timeout 900 2>&1 | tee "$log"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    echo "=== $preset: no test results"
    failed=$((failed + 1))
    return
  fi
  local total bad
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.*failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

run_preset linux
run_preset linux-asan
# The Windows test programs run under Wine in this prefix; it is made once, before the build
# lists their tests.
export MIRUWAV_WINEPREFIX=${MIRUWAV_WINEPREFIX:-$HOME/.local/share/miruwav/wine}
scripts/wine-prefix.sh "$MIRUWAV_WINEPREFIX" || failed=$((failed + 1))
run_preset win32
run_preset fuzz

# The release as users install it: both packages built twice to the same bytes, the Debian
# package installed and run, the zip unpacked and its window run under Wine.
echo "=== release"
if python3 tests/release/test_release.py --driver build/win32/e2e_driver.exe; then
  passed=$((passed + 1))
else
  echo "=== release: failed"
  failed=$((failed + 1))
fi

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
