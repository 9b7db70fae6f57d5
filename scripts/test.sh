#!/usr/bin/env bash
# The test suite, whole or in parts: natively, with the sanitizers, for 32-bit Windows (the tests
# run under Wine, the end-to-end ones on a virtual display), for the browser (the page in
# headless Chromium and Firefox, and in WebKit), each fuzz target briefly, and the release
# packages. Each part installs what it needs (scripts/setup.sh) and builds what it depends on.
#
# Usage: scripts/test.sh [PART...]   with no part, all of them, as CI runs it
#   linux    the linux preset          asan     the linux-asan preset
#   win32    the win32 preset, under Wine
#   web      the web preset; it builds the win32 kva2wav.exe whose results it expects
#   fuzz     the fuzz preset's smoke runs
#   release  the release packages, built twice; it builds the win32 end-to-end driver
set -uo pipefail
cd "$(dirname "$0")/.."

all_parts=(linux asan win32 web fuzz release)
[ $# -gt 0 ] || set -- "${all_parts[@]}"
parts=()
for part in "$@"; do
  case " ${all_parts[*]} " in
    *" $part "*) case " ${parts[*]} " in *" $part "*) ;; *) parts+=("$part") ;; esac ;;
    *) echo "test: unknown part '$part'; the parts are: ${all_parts[*]}" >&2; exit 2 ;;
  esac
done

scripts/setup.sh "${parts[@]}" || exit 1

jobs=$(nproc)
passed=0
failed=0
skipped=0
broken=()
summaries=()
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Configures and builds a preset (or only some of its targets, after the preset's name and --).
build() {
  local preset=$1
  shift
  local targets=()
  if [ "${1:-}" = -- ]; then
    shift
    for target in "$@"; do targets+=(--target "$target"); done
  fi
  if ! cmake --preset "$preset" >"$log" 2>&1 || ! cmake --build --preset "$preset" -j "$jobs" "${targets[@]}" >>"$log" 2>&1; then
    cat "$log"
    return 1
  fi
}

# The counts of a ctest JUnit report, "passed failed skipped", then the failed tests' names, one
# a line.
read_junit() {
  python3 - "$1" <<'PY'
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
for case in suite.iter("testcase"):
    if case.get("status") == "fail" or case.find("failure") is not None or case.find("error") is not None:
        print(case.get("name"))
PY
}

elapsed() { local s=$(($(date +%s) - $1)); printf '%d:%02d' $((s / 60)) $((s % 60)); }

# Ends a part: its one summary line, the names of its failed tests below it.
summarize() {
  local line="=== $1: $2"
  shift 2
  echo "$line"
  summaries+=("$line")
  for name in "$@"; do
    echo "      failed: $name"
    summaries+=("      failed: $name")
  done
}

# Builds and tests one preset. The preset fails when its build or ctest fails, when it ran no
# test, or when a test's name holds a parameter's dump; the counts and the failed tests' names
# come from ctest's JUnit report.
run_preset() {
  local part=$1 preset=$2 started
  started=$(date +%s)
  echo "=== $part: the $preset preset"
  if ! build "$preset"; then
    broken+=("$preset (build)")
    summarize "$part" "build of $preset failed after $(elapsed "$started")"
    return
  fi
  local names_ok=1
  if ! python3 scripts/check_test_names.py "build/$preset"; then
    broken+=("$preset (test names)")
    names_ok=
  fi
  local junit=build/$preset/ctest-junit.xml
  rm -f "$junit"
  ctest --preset "$preset" -j "$jobs" --timeout 900 --output-junit "$PWD/$junit"
  local status=$?
  local report good bad idle
  report=$(read_junit "$junit")
  read -r good bad idle <<<"$(head -n 1 <<<"$report")"
  local names=()
  mapfile -t names < <(tail -n +2 <<<"$report")
  passed=$((passed + good))
  failed=$((failed + bad))
  skipped=$((skipped + idle))
  if [ "$status" -ne 0 ] || [ "$good" -eq 0 ]; then
    broken+=("$preset (ctest exit $status, $good passed)")
  fi
  local verdict="$good passed, $bad failed, $idle skipped"
  [ -n "$names_ok" ] || verdict+=", test names unreadable (above)"
  summarize "$part" "$verdict in $(elapsed "$started")" "${names[@]}"
}

# The Windows programs run under Wine in this prefix; it is made once, before a build lists the
# tests of one.
wine_prefix_made=
wine_prefix() {
  [ -n "$wine_prefix_made" ] && return
  . scripts/wine-env
  scripts/wine-prefix.sh "$MIRUWAV_WINEPREFIX" || broken+=("wine prefix")
  wine_prefix_made=1
}

for part in "${parts[@]}"; do
  case $part in
    linux) run_preset linux linux ;;
    asan) run_preset asan linux-asan ;;
    win32) wine_prefix; run_preset win32 win32 ;;
    web)
      # The browser tests expect what kva2wav.exe of the win32 build writes, built from this tree
      # (the web preset's first test refuses an older one).
      wine_prefix
      if build win32 -- kva2wav; then
        run_preset web web
      else
        broken+=("win32 kva2wav.exe (build)")
        summarize web "build of the win32 kva2wav.exe failed"
      fi
      ;;
    fuzz) run_preset fuzz fuzz ;;
    release)
      # The release as users install it: both packages built twice to the same bytes, the Debian
      # package installed and run, the zip unpacked and its window run under Wine.
      echo "=== release"
      started=$(date +%s)
      wine_prefix
      if ! build win32 -- e2e_driver; then
        broken+=("win32 e2e_driver.exe (build)")
        summarize release "build of the win32 end-to-end driver failed"
      elif python3 tests/release/test_release.py --driver build/win32/e2e_driver.exe; then
        passed=$((passed + 1))
        summarize release "passed in $(elapsed "$started")"
      else
        failed=$((failed + 1))
        summarize release "failed in $(elapsed "$started")" "tests/release/test_release.py (above)"
      fi
      ;;
  esac
done

echo
for line in "${summaries[@]}"; do echo "$line"; done
for what in "${broken[@]}"; do echo "failed: $what"; done
echo "$passed passed, $failed failed, $skipped skipped"
[ ${#broken[@]} -eq 0 ] && [ "$failed" -eq 0 ]
