#!/usr/bin/env bash
# What a power user would script instead of our export, for side-by-side timing: the
# libvips command line renders the six ratios of every artwork at full scale (centre
# crop, JPEG quality 94 without chroma subsampling, 300 DPI), all artworks and ratios in
# parallel, then Info-ZIP packs each artwork's folder into one archive at level 6, with
# no size-cap splitting. The loose files stay, as with our export's default.
#
# Usage: bench/vips_cli_export.sh OUT_DIR IMAGE...
# Environment: JOBS (parallel processes, default: the number of cores).
# Needs the Debian packages libvips-tools (vips, vipsheader) and zip (Info-ZIP).
#
# Writes OUT_DIR/{title}/{title} - {ratio}.jpg and OUT_DIR/{title}.zip; {title} is the
# file name without its extension (titles are taken as they are, not made safe).
set -euo pipefail

if [ "$#" -lt 2 ]; then
  echo "usage: $0 OUT_DIR IMAGE..." >&2
  exit 2
fi
for tool in vips vipsheader zip xargs; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool not found (apt-get install libvips-tools zip)" >&2
    exit 1
  fi
done
out="$1"
shift
jobs="${JOBS:-$(nproc)}"

# Full-scale print sizes at 300 DPI, portrait (width height file-name part); a landscape
# source gets them swapped.
RATIOS=(
  "7200 10800 2x3 Ratio (4x6 to 24x36 in)"
  "5400 7200 3x4 Ratio (6x8 to 18x24 in)"
  "4800 6000 4x5 Ratio (4x5 to 16x20 in)"
  "3300 4200 11x14 Ratio (11x14 in)"
  "7017 9933 ISO A-Series (A5 to A1)"
  "6000 6000 1x1 Square (8x8 to 20x20 in)"
)

# One print: `vips thumbnail` scales the source to cover the print and crops the centre,
# upright by its EXIF orientation. It keeps the source's resolution, so a source that is
# not tagged 300 DPI goes through a pipe to `vips copy`, which sets the tag.
render() {
  local src="$1" dst="$2" w="$3" h="$4" tagged="$5"
  local save="${dst}[Q=94,subsample_mode=off]"
  if [ "$tagged" = 1 ]; then
    vips thumbnail "$src" "$save" "$w" --height "$h" --size both --crop centre
  else
    vips thumbnail "$src" .ppm "$w" --height "$h" --size both --crop centre |
      vips copy stdin "$save" --xres 11.811 --yres 11.811
  fi
}
export -f render

mkdir -p "$out"
job_list="$(mktemp)"
titles="$(mktemp)"
trap 'rm -f "$job_list" "$titles"' EXIT
for src in "$@"; do
  title="$(basename "${src%.*}")"
  w="$(vipsheader -f width "$src")"
  h="$(vipsheader -f height "$src")"
  orientation="$(vipsheader -f orientation "$src" 2>/dev/null || echo 1)"
  if [ "$orientation" -ge 5 ] && [ "$orientation" -le 8 ]; then
    read -r w h <<<"$h $w"
  fi
  tagged="$(vipsheader -f xres "$src" | awk '{ print ($1 > 11.81 && $1 < 11.812) ? 1 : 0 }')"
  mkdir -p "$out/$title"
  rm -f "$out/$title.zip"  # zip would add to an earlier archive
  printf '%s\0' "$title" >>"$titles"
  for ratio in "${RATIOS[@]}"; do
    read -r pw ph name <<<"$ratio"
    if [ "$w" -gt "$h" ]; then
      read -r pw ph <<<"$ph $pw"
    fi
    printf '%s\0' "$src" "$out/$title/$title - $name.jpg" "$pw" "$ph" "$tagged" >>"$job_list"
  done
done

xargs -0 -n 5 -P "$jobs" bash -c 'render "$@"' _ <"$job_list"
cd "$out"
xargs -0 -I '{}' -P "$jobs" zip -6 -q -r -D '{}.zip' '{}' <"$titles"
