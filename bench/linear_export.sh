#!/usr/bin/env bash
# Cost linear in work: bench_export_bench (six ratios, full scale, JPEG 94, ZIP under
# 19.5 MB, loose files kept) on the standard set of 4 artworks and on the same set
# repeated COPIES times under new names, alternating, each run under /usr/bin/time -v;
# medians of wall time, CPU time (user + system) and peak memory.
#
# Usage: bench/linear_export.sh [COPIES]   (default 10, so 40 artworks)
# Environment: RUNS (runs per side, default 3, at least 3), BENCH_ROOT (default
# /tmp/vantoline-bench).
#
# The repeated set is made of hard links to the standard files ("Coastal Morning 01.jpg"
# and so on), so it takes no space; each run's output (about 370 MB per 4 artworks) is
# removed after the run.
# Ends with one line: "time: X.XXx of COPIES x the 4-artwork time  peak: Y.YYx of the
# 4-artwork peak" (both 1.00x when the cost is exactly linear and memory flat).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/bench_common.sh
source "$repo/bench/bench_common.sh"

copies="${1:-10}"
bench_artworks ""
small=("${files[@]}")
bench_build_export

many="$bench_root/standard-x$copies"
rm -rf "$many"
mkdir -p "$many"
for ((c = 1; c <= copies; c++)); do
  for f in "${small[@]}"; do
    base="$(basename "$f")"
    ln "$f" "$many/${base%.*} $(printf '%02d' "$c").${base##*.}"
  done
done
many_count=$(find "$many" -maxdepth 1 -type f | wc -l)

echo "== ${#small[@]} artworks from $images against $many_count from $many; $runs runs each"
echo "   machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

small_wall=() small_cpu=() small_rss=() many_wall=() many_cpu=() many_rss=()
for ((i = 1; i <= runs; i++)); do
  run_side small "$bench_root/out-small" "$ours_bin" "$images" "$bench_root/out-small"
  run_side many "$bench_root/out-many" "$ours_bin" "$many" "$bench_root/out-many"
  rm -rf "$bench_root/out-small" "$bench_root/out-many"
  echo "   run $i: ${#small[@]} artworks ${small_wall[-1]} s, ${small_cpu[-1]} s CPU," \
    "${small_rss[-1]} kB; $many_count artworks ${many_wall[-1]} s, ${many_cpu[-1]} s CPU," \
    "${many_rss[-1]} kB"
done
rm -rf "$many" "$report" "$bench_root"/{small,many}.out

echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
summary small "${#small[@]} art:" ""
summary many "$many_count art:" ""
awk -v sw="$(printf '%s\n' "${small_wall[@]}" | median)" \
  -v mw="$(printf '%s\n' "${many_wall[@]}" | median)" \
  -v sr="$(printf '%s\n' "${small_rss[@]}" | median)" \
  -v mr="$(printf '%s\n' "${many_rss[@]}" | median)" -v k="$copies" -v n="${#small[@]}" 'BEGIN {
  printf "time: %.2fx of %d x the %d-artwork time  peak: %.2fx of the %d-artwork peak\n",
    mw / (k * sw), k, n, mr / sr, n }'
