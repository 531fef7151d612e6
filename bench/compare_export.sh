#!/usr/bin/env bash
# Side-by-side export benchmark: our export_packs against the Pillow reference on the same
# artworks, alternating runs, each under /usr/bin/time -v, medians of wall time, peak
# memory and of the cores our export keeps busy (its CPU time over its wall time).
#
# Usage: bench/compare_export.sh [--guide] [--listing] [--png] [IMAGES_DIR]
#   IMAGES_DIR  folder of artworks; without it the standard set is generated once under
#               /tmp/vantoline-bench/standard
#   --guide, --listing  also make the size guide / listing card (ours only: the reference
#               draws neither, so these runs show what the extras cost)
#   --png       PNG output for both
# Environment: RUNS (runs per side, default 3, at least 3), BENCH_ROOT (default
# /tmp/vantoline-bench).
#
# Ends with one line: "speedup: X.Xx  memory: Y.YYx" (reference time / ours, our peak /
# reference peak).
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench/bench_common.sh
source "$repo/bench/bench_common.sh"

ours_flags=()
ref_flags=()
images=""
for arg in "$@"; do
  case "$arg" in
    --guide | --listing) ours_flags+=("$arg") ;;
    --png)
      ours_flags+=(--png)
      ref_flags+=(--format png)
      ;;
    -*)
      echo "unknown option: $arg" >&2
      exit 2
      ;;
    *) images="$arg" ;;
  esac
done

if [ ! -f "$shared_bench/reference_export.py" ]; then
  echo "reference not found in $shared_bench" >&2
  exit 1
fi

bench_artworks "$images"
bench_build_export

echo "== ${#files[@]} artworks from $images; $runs runs each, alternating"
echo "   machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "   ours: bench_export_bench ${ours_flags[*]:-} (export pool of one thread per core)"
echo "   reference: reference_export.py ${ref_flags[*]:-} (one core)"

ours_wall=() ours_cpu=() ours_rss=() ours_cores=() ref_wall=() ref_cpu=() ref_rss=()
for ((i = 1; i <= runs; i++)); do
  run_side ours "$bench_root/out-ours" "$ours_bin" "$images" "$bench_root/out-ours" \
    "${ours_flags[@]}"
  # The bench's own figure: CPU time over wall time of the export alone.
  ours_cores+=("$(sed -n 's/.* \([0-9.]*\) cores busy$/\1/p' "$bench_root/ours.out")")
  run_side ref "$bench_root/out-ref" "$python" "$shared_bench/reference_export.py" \
    "$bench_root/out-ref" "${files[@]}" "${ref_flags[@]}"
  echo "   run $i: ours ${ours_wall[-1]} s, ${ours_rss[-1]} kB, ${ours_cores[-1]} cores busy;" \
    "reference ${ref_wall[-1]} s, ${ref_rss[-1]} kB"
done
rm -rf "$bench_root/out-ours" "$bench_root/out-ref" "$report" "$bench_root"/{ours,ref}.out

ow=$(printf '%s\n' "${ours_wall[@]}" | median)
orss=$(printf '%s\n' "${ours_rss[@]}" | median)
rw=$(printf '%s\n' "${ref_wall[@]}" | median)
rrss=$(printf '%s\n' "${ref_rss[@]}" | median)
echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
ocores=$(printf '%s\n' "${ours_cores[@]}" | median)
echo "ours:      wall ${ow} s  peak $(awk -v k="$orss" 'BEGIN { printf "%.0f", k / 1024 }') MB," \
  "${ocores} of $(nproc) cores busy over the export (median)"
echo "reference: wall ${rw} s  peak $(awk -v k="$rrss" 'BEGIN { printf "%.0f", k / 1024 }') MB (median)"
awk -v ow="$ow" -v rw="$rw" -v orss="$orss" -v rrss="$rrss" \
  'BEGIN { printf "speedup: %.1fx  memory: %.2fx\n", rw / ow, orss / rrss }'
