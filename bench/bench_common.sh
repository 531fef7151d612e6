# Shared by the side-by-side export benchmarks (bench/compare_*.sh), which set `repo` to
# the repository and then source this file: the run count, the artwork set, the build of
# bench_export_bench and the figures of a /usr/bin/time -v report.
# Environment: RUNS (runs per side, default 3, at least 3), BENCH_ROOT (default
# /tmp/vantoline-bench).
# shellcheck shell=bash disable=SC2034,SC2154  # sets and reads the sourcing script's variables

# The shared helpers sit beside the main checkout; a worktree is one folder further down.
shared_bench="$repo/../shared/bench"
if [ ! -d "$shared_bench" ] && [ -d "$repo/../../shared/bench" ]; then
  shared_bench="$repo/../../shared/bench"
fi
shared_bench="$(cd "$shared_bench" 2>/dev/null && pwd || echo "$shared_bench")"
python=/usr/bin/python3
runs="${RUNS:-3}"
if [ "$runs" -lt 3 ]; then
  runs=3
fi
bench_root="${BENCH_ROOT:-/tmp/vantoline-bench}"

# Sets `images` to the folder given, or without one to the standard set (generated once
# under bench_root), and `files` to its artworks in sorted order.
bench_artworks() {
  images="$1"
  mkdir -p "$bench_root"
  if [ -z "$images" ]; then
    images="$bench_root/standard"
    if [ ! -d "$images" ] || [ -z "$(ls -A "$images" 2>/dev/null)" ]; then
      echo "== making the standard artwork set in $images"
      "$python" "$shared_bench/make_artworks.py" "$images" --set standard
    fi
  fi
  mapfile -t files < <(find "$images" -maxdepth 1 -type f \
    \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.webp' \
       -o -iname '*.tif' -o -iname '*.tiff' -o -iname '*.bmp' \) | sort)
  if [ "${#files[@]}" -eq 0 ]; then
    echo "no artworks in $images" >&2
    exit 1
  fi
}

# Builds bench_export_bench as the application is built and sets `ours_bin` to it.
bench_build_export() {
  echo "== building bench_export_bench (RelWithDebInfo, as the application)"
  local build="$repo/build-bench"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOLINE_BUILD_TESTS=OFF -DVANTOLINE_BUILD_APP=OFF -DVANTOLINE_BUILD_BENCH=ON >/dev/null
  if ! cmake --build "$build" --target bench_export_bench >"$bench_root/build.log" 2>&1; then
    cat "$bench_root/build.log" >&2
    exit 1
  fi
  ours_bin="$build/bench/bench_export_bench"
}

# Wall seconds, CPU seconds (user + system of every process) and peak RSS in kB (of the
# largest process) from a /usr/bin/time -v report.
wall_of() {
  awk -F': ' '/Elapsed \(wall clock\)/ {
      n = split($2, p, ":"); s = 0
      for (i = 1; i <= n; i++) s = s * 60 + p[i]
      printf "%.2f\n", s }' "$1"
}
cpu_of() { awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f\n", s }' "$1"; }
rss_of() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Where run_side keeps the report of its last run.
report="$bench_root/time.txt"
# Runs one side into OUT_DIR (removed first) and appends its wall, CPU and peak figures
# to the arrays {side}_wall, {side}_cpu and {side}_rss; what the command printed stays in
# $bench_root/{side}.out until the next run of that side. Usage: run_side SIDE OUT_DIR CMD...
run_side() {
  local side="$1" out="$2"
  shift 2
  local -n wall="${side}_wall" cpu="${side}_cpu" rss="${side}_rss"
  rm -rf "$out"
  if ! /usr/bin/time -v -o "$report" "$@" >"$bench_root/$side.out" 2>"$bench_root/$side.err"; then
    cat "$bench_root/$side.err" >&2
    exit 1
  fi
  rm -f "$bench_root/$side.err"
  wall+=("$(wall_of "$report")")
  cpu+=("$(cpu_of "$report")")
  rss+=("$(rss_of "$report")")
}
# Prints the medians of one side. Usage: summary SIDE LABEL PEAK_NOTE
summary() {
  local -n walls="${1}_wall" cpus="${1}_cpu" rsss="${1}_rss"
  awk -v label="$2" -v note="$3" -v w="$(printf '%s\n' "${walls[@]}" | median)" \
    -v c="$(printf '%s\n' "${cpus[@]}" | median)" -v m="$(printf '%s\n' "${rsss[@]}" | median)" \
    'BEGIN { printf "%-9s wall %.2f s  CPU %.1f s (%.1f cores busy)  peak %.0f MB%s (medians)\n",
             label, w, c, c / w, m / 1024, note }'
}
