#!/usr/bin/env bash
# Benchmark of kva2wav against the plain stdio baseline on three synthetic archives.
# Prints figures and "target met"/"target missed"; it never fails because a target is missed.
#
# Usage: bench/run.sh [-r REPEATS] [-d DATA_DIR] [-c CANDIDATE] [BUILD_DIR]
#   BUILD_DIR  an existing build folder to use (built again first); default: build/bench
#   -d         where the archives and scratch outputs go; default: build/bench-data
#   -r         runs of each program on each archive, the median is reported; default: 5
#   -c         another kva2wav binary (the code before a change) to time beside the built one
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/.." && pwd)
repeats=5
data_dir=$source_dir/build/bench-data
build_dir=$source_dir/build/bench

candidate=
while getopts "r:d:c:h" option; do
  case $option in
    r) repeats=$OPTARG ;;
    d) data_dir=$OPTARG ;;
    c) candidate=$(cd "$(dirname "$OPTARG")" && pwd)/$(basename "$OPTARG") ;;
    *) sed -n '2,10p' "${BASH_SOURCE[0]}"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[[ $# -ge 1 ]] && build_dir=$1

"$source_dir/scripts/setup.sh" bench
# Build: configure a Release folder of our own when none is given or it is new.
if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRUWAV_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" --target kva2wav make_archive bench_baseline bench_timed bench_claims >/dev/null
build_dir=$(cd "$build_dir" && pwd)
kva2wav=$build_dir/kva2wav
baseline=$build_dir/bench_baseline
timed=$build_dir/bench_timed
make_archive=$build_dir/make_archive
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")

mkdir -p "$data_dir"
data_dir=$(cd "$data_dir" && pwd)
out_dir=$data_dir/out
shapes=(large small music)

for shape in "${shapes[@]}"; do
  archive=$data_dir/$shape.kva
  if [[ ! -f $archive ]]; then
    echo "generating $archive"
    "$make_archive" --shape "$shape" "$archive.part"
    mv "$archive.part" "$archive"
  fi
done

cpus=$(nproc)
online=$(getconf _NPROCESSORS_ONLN)
programs=(baseline j1 jdefault)
declare -A label=([baseline]="baseline (stdio, 1 thread)" [j1]="kva2wav -j1 -q" [jdefault]="kva2wav -q (-j$online)")
declare -A workers=([baseline]=1 [j1]=1 [jdefault]=$online)
if [[ -n $candidate ]]; then
  programs+=(cj1 cjdefault)
  label+=([cj1]="candidate -j1 -q" [cjdefault]="candidate -q (-j$online)")
  workers+=([cj1]=1 [cjdefault]=$online)
fi

set_command() {  # program archive output-root: fills the array `command`
  case $1 in
    baseline) command=("$baseline" -o "$3" "$2") ;;
    j1) command=("$kva2wav" -j1 -q -o "$3" "$2") ;;
    jdefault) command=("$kva2wav" -q -o "$3" "$2") ;;
    cj1) command=("$candidate" -j1 -q -o "$3" "$2") ;;
    cjdefault) command=("$candidate" -q -o "$3" "$2") ;;
  esac
}

echo "kva2wav benchmark: $(uname -srm), nproc $cpus, online CPUs $online (kva2wav's default -j), build $build_type"
echo "build: $build_dir"
echo "data:  $data_dir"
[[ -n $candidate ]] && echo "candidate: $candidate"
for shape in "${shapes[@]}"; do
  echo "  $shape.kva: $("$make_archive" --describe "$data_dir/$shape.kva"), $(du -h "$data_dir/$shape.kva" | cut -f1)"
  # Read once so that every program starts from the same warm page cache.
  cat "$data_dir/$shape.kva" >/dev/null
done

# Output check, once: the baseline and every kva2wav run must write the same files and bytes.
# One output beside the baseline's at a time, so that the music archive's stay within 2 GiB.
echo
for shape in "${shapes[@]}"; do
  archive=$data_dir/$shape.kva
  rm -rf "$out_dir"
  for program in "${programs[@]}"; do
    mkdir -p "$out_dir/$program"
    set_command "$program" "$archive" "$out_dir/$program"
    "${command[@]}" >/dev/null
    [[ $program == baseline ]] && continue
    files=$(find "$out_dir/baseline" -type f | wc -l)
    if diff -r "$out_dir/baseline" "$out_dir/$program" >/dev/null; then
      echo "output check $shape.kva: ${label[$program]} identical to the baseline ($files files)"
    else
      echo "output check $shape.kva: ${label[$program]} DIFFERS from the baseline"
    fi
    rm -rf "${out_dir:?}/$program"
  done
done
rm -rf "$out_dir"

# Timed runs: repeats x archives x programs, the programs' order rotated every round, each into
# a fresh empty folder; removing the output and flushing the disk happen outside the timing.
results=$data_dir/results.txt
: >"$results"
echo
echo "timing: $repeats rounds, interleaved"
for ((round = 0; round < repeats; ++round)); do
  for shape in "${shapes[@]}"; do
    archive=$data_dir/$shape.kva
    for ((i = 0; i < ${#programs[@]}; ++i)); do
      program=${programs[$(((i + round) % ${#programs[@]}))]}
      rm -rf "$out_dir"
      mkdir -p "$out_dir"
      sync
      set_command "$program" "$archive" "$out_dir"
      figures=$("$timed" "${command[@]}" 2>&1 >/dev/null | tail -n 1)
      echo "$shape $program $figures" >>"$results"
      printf '  round %d %-6s %-28s %s s, %s KiB, exit %s\n' $((round + 1)) "$shape" "${label[$program]}" $figures
    done
  done
done
rm -rf "$out_dir"

median() {  # shape program column
  awk -v s="$1" -v p="$2" -v c="$3" '$1 == s && $2 == p { print $c }' "$results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
maximum() {
  awk -v s="$1" -v p="$2" -v c="$3" '$1 == s && $2 == p && $c > m { m = $c } END { print m + 0 }' "$results"
}
calc() { awk "BEGIN { printf \"$1\", $2 }"; }

declare -A seconds rss
echo
printf '%-10s %-28s %10s %10s %10s %12s %16s\n' archive program "median s" "min s" "max s" "peak MiB" "time/baseline"
for shape in "${shapes[@]}"; do
  for program in "${programs[@]}"; do
    seconds[$shape.$program]=$(median "$shape" "$program" 3)
    rss[$shape.$program]=$(maximum "$shape" "$program" 4)
    low=$(awk -v s="$shape" -v p="$program" '$1 == s && $2 == p { print $3 }' "$results" | sort -g | head -n 1)
    high=$(awk -v s="$shape" -v p="$program" '$1 == s && $2 == p { print $3 }' "$results" | sort -g | tail -n 1)
    printf '%-10s %-28s %10.3f %10.3f %10.3f %12.1f %15.2fx\n' "$shape.kva" "${label[$program]}" \
      "${seconds[$shape.$program]}" "$low" "$high" "$(calc %.3f "${rss[$shape.$program]} / 1024")" \
      "$(calc %.4f "${seconds[$shape.$program]} / ${seconds[$shape.baseline]}")"
  done
done

verdict() { if awk "BEGIN { exit !($1) }"; then echo "target met"; else echo "target missed"; fi; }

echo
echo "targets:"
tried=("")
[[ -n $candidate ]] && tried+=(c)
for c in "${tried[@]}"; do
  name=kva2wav
  [[ -n $c ]] && name=candidate
  for shape in "${shapes[@]}"; do
    ratio=$(calc %.3f "${seconds[$shape.${c}j1]} / ${seconds[$shape.baseline]}")
    echo "  $shape.kva: $name -j1 takes ${ratio}x the baseline's time (target <= 1.05x): $(verdict "$ratio <= 1.05")"
  done
  speedup=$(calc %.2f "${seconds[large.baseline]} / ${seconds[large.${c}jdefault]}")
  echo "  large.kva: $name -j$online is ${speedup}x faster than the baseline (target >= 2x, $cpus cores): $(verdict "$speedup >= 2")"
done
if [[ -n $candidate ]]; then
  for shape in large small; do
    ratio=$(calc %.3f "${seconds[$shape.jdefault]} / ${seconds[$shape.cjdefault]}")
    echo "  $shape.kva: kva2wav -j$online takes ${ratio}x the candidate's time (target <= 1x): $(verdict "$ratio <= 1")"
  done
  speedup=$(calc %.2f "${seconds[music.cjdefault]} / ${seconds[music.jdefault]}")
  echo "  music.kva: kva2wav -j$online is ${speedup}x faster than the candidate (target >= 2x): $(verdict "$speedup >= 2")"
fi

# Peak RSS against 32 MiB plus the index, for the timed runs and, once each, for other -j.
index_of() { "$make_archive" --describe "$1" | sed -n 's/.*index_size=\([0-9]*\).*/\1/p'; }
bound_of() { calc %.1f "$1 / 1048576 + 32"; }
for shape in "${shapes[@]}"; do
  index=$(index_of "$data_dir/$shape.kva")
  bound=$(bound_of "$index")
  for program in "${programs[@]}"; do
    peak=$(calc %.1f "${rss[$shape.$program]} / 1024")
    note=$(verdict "$peak <= $bound")
    [[ $program == baseline ]] && note="(for reference)"
    printf '  %s: %s peak RSS %s MiB, bound %s MiB (32 MiB + index %s B): %s\n' \
      "$shape.kva" "${label[$program]}" "$peak" "$bound" "$index" "$note"
  done
done
echo
echo "peak RSS of kva2wav -q -jN, one run each:"
for shape in "${shapes[@]}"; do
  index=$(index_of "$data_dir/$shape.kva")
  bound=$(bound_of "$index")
  for jobs in 1 2 4 16 64 256; do
    rm -rf "$out_dir"
    mkdir -p "$out_dir"
    read -r _ peak_kib _ < <("$timed" "$kva2wav" -q -j"$jobs" -o "$out_dir" "$data_dir/$shape.kva" 2>&1 >/dev/null | tail -n 1)
    peak=$(calc %.1f "$peak_kib / 1024")
    printf '  %s: -j%s peak RSS %s MiB, bound %s MiB: %s\n' "$shape.kva" "$jobs" "$peak" "$bound" "$(verdict "$peak <= $bound")"
  done
done
rm -rf "$out_dir"
echo
"$build_dir/bench_claims" 5000 20000
echo
echo "raw figures (archive program seconds peak-KiB exit): $results"
