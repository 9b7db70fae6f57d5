#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and tests natively, with the
# sanitizers, for 32-bit Windows (the tests run under Wine, the end-to-end ones on a virtual
# display), for the browser (the page in headless Chromium and Firefox), runs each fuzz target
# briefly, and tests the release packages.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1

jobs=$(nproc)
passed=0
failed=0
skipped=0
broken=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Configures, builds and tests one preset. The preset fails when its build or ctest fails, or
# when it ran no test; the counts come from ctest's JUnit report.
run_preset() {
  local preset=$1
  shift
  echo "=== $preset"
  if ! cmake --preset "$preset" "$@" >"$log" 2>&1 || ! cmake --build --preset "$preset" -j "$jobs" >>"$log" 2>&1; then
    cat "$log"
    echo "=== $preset: build failed"
    broken+=("$preset (build)")
    return
  fi
  local junit=build/$preset/ctest-junit.xml
  rm -f "$junit"
  ctest --preset "$preset" -j "$jobs" --timeout 900 --output-junit "$PWD/$junit"
  local status=$?
  local counts
  counts=$(python3 - "$junit" <<'PY'
import sys, xml.etree.ElementTree as ET
try:
    root = ET.parse(sys.argv[1]).getroot()
except (OSError, ET.ParseError):
    print(0, 0, 0)
    sys.exit()
suite = root if root.tag == "testsuite" else root.find("testsuite")
count = {key: int(suite.get(key, 0)) for key in ("tests", "failures", "errors", "skipped", "disabled")}
bad = count["failures"] + count["errors"]
skipped = count["skipped"] + count["disabled"]
print(count["tests"] - bad - skipped, bad, skipped)
PY
)
  local good bad idle
  read -r good bad idle <<<"$counts"
  passed=$((passed + good))
  failed=$((failed + bad))
  skipped=$((skipped + idle))
  if [ "$status" -ne 0 ] || [ "$good" -eq 0 ]; then
    broken+=("$preset (ctest exit $status, $good passed)")
  fi
}

run_preset linux
run_preset linux-asan
# The Windows test programs run under Wine in this prefix; it is made once, before the build
# lists their tests.
. scripts/wine-env
scripts/wine-prefix.sh "$MIRUWAV_WINEPREFIX" || broken+=("wine prefix")
run_preset win32
# The browser tests expect what kva2wav.exe of the win32 build writes.
run_preset web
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
for what in "${broken[@]}"; do echo "failed: $what"; done
echo "$passed passed, $failed failed, $skipped skipped"
[ ${#broken[@]} -eq 0 ] && [ "$failed" -eq 0 ]
