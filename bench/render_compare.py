#!/usr/bin/env python3
"""Side-by-side speed and quality check of one full-scale print render.

Usage: /usr/bin/python3 bench/render_compare.py SOURCE_IMAGE [--bench PATH] [--runs N]

Renders the centred 2:3 crop of SOURCE_IMAGE at 7200 x 10800 with Lanczos and
encodes it as JPEG 94 (4:4:4, 300 DPI) twice: with Pillow on one core (crop,
resize(LANCZOS), save) and with our engine (bench_render_bench). Prints wall and
CPU time of both, the speed-up, and the mean absolute difference between
Pillow's and our Lanczos pixels.
"""
import argparse
import io
import os
import re
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops, ImageStat

TARGET = (7200, 10800)


def crop_box(src_w, src_h, target_w, target_h):
    # Centred window of the target's ratio; Python's round() halves to even too.
    target_ratio = target_w / target_h
    if src_w / src_h > target_ratio:
        crop_w = max(1, min(src_w, round(src_h * target_ratio)))
        left = round((src_w - crop_w) / 2.0)
        return (left, 0, left + crop_w, src_h)
    crop_h = max(1, min(src_h, round(src_w / target_ratio)))
    top = round((src_h - crop_h) / 2.0)
    return (0, top, src_w, top + crop_h)


def pillow_render(img, box):
    return img.crop(box).resize(TARGET, Image.LANCZOS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("--bench", default=os.path.join(here, "..", "build", "bench",
                                                    "bench_render_bench"))
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()

    img = Image.open(args.source)
    img.load()
    img = img.convert("RGB")
    box = crop_box(img.width, img.height, *TARGET)
    print(f"source {img.width} x {img.height}, crop {box} -> {TARGET[0]} x {TARGET[1]}")

    walls, cpus = [], []
    for _ in range(args.runs):
        w0, c0 = time.perf_counter(), time.process_time()
        out = pillow_render(img, box)
        buf = io.BytesIO()
        out.save(buf, "JPEG", quality=94, subsampling=0, dpi=(300, 300))
        walls.append(time.perf_counter() - w0)
        cpus.append(time.process_time() - c0)
    order = sorted(range(args.runs), key=lambda i: walls[i])
    pil_wall, pil_cpu = walls[order[len(order) // 2]], cpus[order[len(order) // 2]]
    print(f"Pillow render + encode (1 thread): wall {pil_wall:.3f} s  cpu {pil_cpu:.3f} s  "
          f"JPEG {len(buf.getvalue()) / 1e6:.1f} MB")

    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "ours.rgb")
        res = subprocess.run([args.bench, args.source, "--runs", str(args.runs), "--dump", raw],
                             check=True, capture_output=True, text=True)
        sys.stdout.write(res.stdout)
        m = re.search(r"render \+ encode \(streamed\)\s+wall\s+([\d.]+) s\s+cpu\s+([\d.]+) s",
                      res.stdout)
        ours_wall, ours_cpu = float(m.group(1)), float(m.group(2))
        print(f"speed-up over Pillow: {pil_wall / ours_wall:.2f}x wall "
              f"({pil_cpu / ours_cpu:.2f}x CPU)")

        with open(raw, "rb") as f:
            ours = Image.frombytes("RGB", TARGET, f.read())
    diff = ImageChops.difference(ours, pillow_render(img, box))
    stat = ImageStat.Stat(diff)
    mean = sum(stat.mean) / 3
    print("mean absolute difference vs Pillow LANCZOS: "
          f"{mean:.3f} levels (R {stat.mean[0]:.3f}, G {stat.mean[1]:.3f}, B {stat.mean[2]:.3f}); "
          f"max {max(hi for _, hi in stat.extrema)}")
    return 0 if mean < 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())
