#!/usr/bin/python3
"""Folder scan beside a Pillow loop on the same files, in the same run.

Usage: /usr/bin/python3 bench/scan_compare.py [--dir DIR] [--count 40] [--runs 3]
                                              [--bench build/bench/bench_scan_bench]

Fills DIR (default /tmp/vantoline-scan-bench) with COUNT copies of a 6000x4000
(24 MP) JPEG made by the shared artwork generator, unless they are already there,
then times the project's scan of DIR and a Pillow loop doing Image.open,
ImageOps.exif_transpose and load() on each file. Both run under /usr/bin/time -v
for their peak memory.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = "/work/shared/bench/make_artworks.py"
SOURCE_NAME = "Coastal Morning.jpg"  # 6000 x 4000 in the standard set
DECODED_MB = 6000 * 4000 * 3 / 1048576

PILLOW_LOOP = r"""
import os, sys, time
from PIL import Image, ImageOps
folder = sys.argv[1]
files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".jpg"))
t0 = time.perf_counter()
for p in files:
    with Image.open(p) as im:
        im = ImageOps.exif_transpose(im)
        im.load()
print("pillow: %d files in %.1f ms" % (len(files), (time.perf_counter() - t0) * 1000))
"""


def prepare(folder, count):
    os.makedirs(folder, exist_ok=True)
    names = ["artwork-%02d.jpg" % i for i in range(count)]
    if all(os.path.exists(os.path.join(folder, n)) for n in names):
        return
    src_dir = folder + "-source"
    src = os.path.join(src_dir, SOURCE_NAME)
    if not os.path.exists(src):
        subprocess.run([sys.executable, GENERATOR, src_dir, "--set", "standard"], check=True)
    for n in names:
        shutil.copyfile(src, os.path.join(folder, n))


def timed(cmd):
    r = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(cmd), r.stdout, r.stderr))
    rss_kb = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))
    return r.stdout.strip(), rss_kb / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", default="/tmp/vantoline-scan-bench")
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--bench", default=os.path.join(HERE, "..", "build", "bench", "bench_scan_bench"))
    a = ap.parse_args()
    prepare(a.dir, a.count)

    print("load:", open("/proc/loadavg").read().split()[:3], "cores:", os.cpu_count(),
          "VIPS_CONCURRENCY:", os.environ.get("VIPS_CONCURRENCY", "(default)"))
    ours, ours_mb = timed([a.bench, a.dir, str(a.runs)])
    print(ours.splitlines()[-1])
    theirs, theirs_mb = timed([sys.executable, "-c", PILLOW_LOOP, a.dir])
    print(theirs)

    ours_ms = float(re.search(r"median ([\d.]+) ms", ours).group(1))
    theirs_ms = float(re.search(r"in ([\d.]+) ms", theirs).group(1))
    print("speed-up: %.1fx (target 5x)" % (theirs_ms / ours_ms))
    print("peak memory: ours %.0f MB, Pillow %.0f MB; bound %.0f MB (one decoded image %.0f MB + 100 MB)"
          % (ours_mb, theirs_mb, DECODED_MB + 100, DECODED_MB))


if __name__ == "__main__":
    main()
