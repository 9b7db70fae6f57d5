#!/usr/bin/env bash
# Figures for the digests and --since: what digesting each file as it is written adds to a
# conversion (bench_digests, on bench/run.sh's shapes); comparing a folder of 40 archives (20,000
# entries) with its earlier version against listing both with their digests; and the peak RSS of
# digesting 16 entries of 64 MiB. Prints figures and "target met"/"target missed"; never fails
# because a target is missed.
#
# Usage: bench/since.sh [-r ROUNDS] [-d DATA_DIR] [BUILD_DIR]   (defaults as bench/run.sh's)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/.." && pwd)
rounds=5
data_dir=$source_dir/build/bench-data
build_dir=$source_dir/build/bench
while getopts "r:d:h" option; do
  case $option in
    r) rounds=$OPTARG ;;
    d) data_dir=$OPTARG ;;
    *) sed -n '2,8p' "${BASH_SOURCE[0]}"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -ge 1 ]] && build_dir=$1

"$source_dir/scripts/setup.sh" bench
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRUWAV_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" --target kva2wav make_archive bench_timed bench_digests >/dev/null
build_dir=$(cd "$build_dir" && pwd)
kva2wav=$build_dir/kva2wav
timed=$build_dir/bench_timed
make_archive=$build_dir/make_archive
mkdir -p "$data_dir"
data_dir=$(cd "$data_dir" && pwd)
out_dir=$data_dir/since-out

for shape in large small music; do
  archive=$data_dir/$shape.kva
  if [[ ! -f $archive ]]; then
    echo "generating $archive"
    "$make_archive" --shape "$shape" "$archive.part"
    mv "$archive.part" "$archive"
  fi
  cat "$archive" >/dev/null
done

echo "kva2wav digests and --since: $(uname -srm), nproc $(nproc)"
echo
"$build_dir/bench_digests" "$rounds" "$out_dir" "$data_dir/large.kva" "$data_dir/small.kva" "$data_dir/music.kva"

# What a user meets: a conversion with --since against a folder that holds no earlier version
# (every file new, so all are written after the digests are read) against a plain conversion.
empty=$data_dir/since-empty
mkdir -p "$empty"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds_of() { "$timed" "$@" 2>&1 >/dev/null | tail -n 1 | cut -d' ' -f1; }
echo
echo "kva2wav -q, and with --since an empty folder (all new) or the archive itself (all the same:"
echo "every file digested, none written), median of $rounds rounds:"
for shape in large small music; do
  plain=() new=() same=()
  for ((round = 0; round < rounds; ++round)); do
    rm -rf "$out_dir"; mkdir -p "$out_dir"; sync
    plain+=("$(seconds_of "$kva2wav" -q -o "$out_dir" "$data_dir/$shape.kva")")
    rm -rf "$out_dir"; mkdir -p "$out_dir"; sync
    new+=("$(seconds_of "$kva2wav" -q -o "$out_dir" --since "$empty" "$data_dir/$shape.kva")")
    rm -rf "$out_dir"; mkdir -p "$out_dir"; sync
    same+=("$(seconds_of "$kva2wav" -q -o "$out_dir" --since "$data_dir/$shape.kva" "$data_dir/$shape.kva")")
  done
  p=$(printf '%s\n' "${plain[@]}" | median)
  n=$(printf '%s\n' "${new[@]}" | median)
  m=$(printf '%s\n' "${same[@]}" | median)
  printf '  %-10s %8.3f s; all new %8.3f s (%.2fx); all the same %8.3f s (%.2fx)\n' "$shape.kva" "$p" \
    "$n" "$(awk "BEGIN { print $n / $p }")" "$m" "$(awk "BEGIN { print $m / $p }")"
done
rm -rf "$out_dir"

# 40 archives of 500 entries of 8 KiB, and their next version: the same, but for one archive
# that holds 20 entries more.
folders=$data_dir/since-folders
if [[ ! -f $folders/done ]]; then
  rm -rf "$folders"
  mkdir -p "$folders/old" "$folders/new"
  for n in $(seq -w 1 40); do
    "$make_archive" --entries 500 --entry-size 8192 "$folders/old/voice$n.kva"
    cp "$folders/old/voice$n.kva" "$folders/new/voice$n.kva"
  done
  "$make_archive" --entries 520 --entry-size 8192 "$folders/new/voice40.kva"
  touch "$folders/done"
fi
cat "$folders"/old/*.kva "$folders"/new/*.kva >/dev/null

both=() compared=() plain=()
for ((round = 0; round < rounds; ++round)); do
  list_old=$(seconds_of "$kva2wav" --list --format=tsv "$folders"/old/*.kva)
  list_new=$(seconds_of "$kva2wav" --list --format=tsv "$folders"/new/*.kva)
  both+=("$(awk "BEGIN { print $list_old + $list_new }")")
  compared+=("$(seconds_of "$kva2wav" --list --format=tsv --since "$folders/old" "$folders"/new/*.kva)")
  plain_old=$(seconds_of "$kva2wav" --list "$folders"/old/*.kva)
  plain_new=$(seconds_of "$kva2wav" --list "$folders"/new/*.kva)
  plain+=("$(awk "BEGIN { print $plain_old + $plain_new }")")
done
both_s=$(printf '%s\n' "${both[@]}" | median)
compared_s=$(printf '%s\n' "${compared[@]}" | median)
plain_s=$(printf '%s\n' "${plain[@]}" | median)
counts=$("$kva2wav" --list --format=tsv --since "$folders/old" "$folders"/new/*.kva | awk -F'\t' 'NR > 1 { c[$12]++ } END { for (k in c) printf "%s %d, ", (k == "" ? "(none)" : k), c[k] }')
ratio=$(awk "BEGIN { printf \"%.2f\", $compared_s / $both_s }")
verdict() { if awk "BEGIN { exit !($1) }"; then echo "target met"; else echo "target missed"; fi; }
echo
echo "40 archives, 20,020 entries of 8 KiB, against their earlier version (20,000), median of $rounds rounds:"
echo "  --list --format=tsv of both:         $both_s s"
echo "  --list --format=tsv --since OLD:     $compared_s s  (${counts%, })"
echo "  plain --list of both (no digests):   $plain_s s, for reference"
echo "  comparing takes ${ratio}x listing both (target <= 1.5x): $(verdict "$ratio <= 1.5")"

# Peak RSS of the digests of 16 entries of 64 MiB, against kva2wav's bound of 32 MiB + the index.
index=$("$make_archive" --describe "$data_dir/music.kva" | sed -n 's/.*index_size=\([0-9]*\).*/\1/p')
bound=$(awk "BEGIN { printf \"%.1f\", $index / 1048576 + 32 }")
echo
echo "peak RSS with digests of music.kva (16 entries of 64 MiB), bound $bound MiB:"
for what in list since-list since-convert; do
  rm -rf "$out_dir"
  mkdir -p "$out_dir"
  case $what in
    list) command=("$kva2wav" --list --format=tsv "$data_dir/music.kva") ;;
    since-list) command=("$kva2wav" --list --format=csv --since "$data_dir/music.kva" "$data_dir/music.kva") ;;
    since-convert) command=("$kva2wav" -q -o "$out_dir" --since "$data_dir/music.kva" "$data_dir/music.kva") ;;
  esac
  read -r secs peak_kib status < <("$timed" "${command[@]}" 2>&1 >/dev/null | tail -n 1)
  peak=$(awk "BEGIN { printf \"%.1f\", $peak_kib / 1024 }")
  printf '  %-14s %s MiB in %s s (exit %s): %s\n' "$what" "$peak" "$secs" "$status" \
    "$(verdict "$peak <= $bound && $status == 0")"
done
rm -rf "$out_dir" "$empty"
