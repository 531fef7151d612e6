#!/usr/bin/env bash
# Side-by-side export benchmark: our export_packs (bench_export_bench: six ratios, full
# scale, JPEG 94, ZIP under 19.5 MB, loose files kept) against bench/vips_cli_export.sh
# (the libvips command line and Info-ZIP, everything in parallel, no size-cap splitting)
# on the same artworks. Runs alternate, each under /usr/bin/time -v; medians of wall time,
# CPU time (user + system of all processes) and peak memory.
#
# Usage: bench/compare_vips_cli.sh [IMAGES_DIR]
#   IMAGES_DIR  folder of artworks; without it the standard set is generated once under
#               /tmp/vantoline-bench/standard
# Environment: RUNS (runs per side, default 3, at least 3), BENCH_ROOT (default
# /tmp/vantoline-bench), JOBS (the script's parallel processes, default: the cores).
#
# The script's peak is that of its largest single process (what /usr/bin/time reports for
# a tree of processes); its processes run side by side, so together they hold more.
# Ends with one line: "speedup: X.Xx" (script wall time / ours).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/bench_common.sh
source "$repo/bench/bench_common.sh"
script="$repo/bench/vips_cli_export.sh"

bench_artworks "${1:-}"
bench_build_export

echo "== ${#files[@]} artworks from $images; $runs runs each, alternating"
echo "   machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

ours_wall=() ours_cpu=() ours_rss=() cli_wall=() cli_cpu=() cli_rss=()
for ((i = 1; i <= runs; i++)); do
  run_side ours "$bench_root/out-ours" "$ours_bin" "$images" "$bench_root/out-ours"
  run_side cli "$bench_root/out-cli" "$script" "$bench_root/out-cli" "${files[@]}"
  echo "   run $i: ours ${ours_wall[-1]} s, ${ours_cpu[-1]} s CPU, ${ours_rss[-1]} kB;" \
    "vips CLI ${cli_wall[-1]} s, ${cli_cpu[-1]} s CPU, ${cli_rss[-1]} kB (largest process)"
done
rm -rf "$bench_root/out-ours" "$bench_root/out-cli" "$report" "$bench_root"/{ours,cli}.out

echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
summary ours "ours:" ""
summary cli "vips CLI:" " per process"
awk -v o="$(printf '%s\n' "${ours_wall[@]}" | median)" \
  -v c="$(printf '%s\n' "${cli_wall[@]}" | median)" 'BEGIN { printf "speedup: %.1fx\n", c / o }'
