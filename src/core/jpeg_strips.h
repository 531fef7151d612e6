// Baseline JPEG encoding that several threads can share: a tall image is cut into
// horizontal strips of whole restart intervals, each strip is compressed on its own and
// the strips are joined with restart markers into one standard stream.
#pragma once

#include <cstdint>

#include <vips/vips8>

#include "core/parallel.h"
#include "core/util.h"

namespace vantoline_core {

// How an image of width x height pixels is cut: strips of `rows` pixel rows (the last
// may be shorter), each one restart interval of `restart_mcus` MCUs. A single strip
// means no restart markers (`restart_mcus` 0), which is the case for anything up to
// about 4 MP; taller images get strips as long as the 16-bit restart interval allows.
struct JpegStripLayout {
    int rows = 0;
    int count = 1;
    unsigned restart_mcus = 0;
};
JpegStripLayout jpeg_strip_layout(int width, int height);

// The complete JPEG file of `rgb` (8-bit, 3 bands, sRGB values): SOI, then
// `app_segments` as given (whole marker segments, e.g. JFIF and ICC), then the
// baseline stream at `quality` with 4:4:4 sampling and libjpeg's standard Huffman
// tables, cut as jpeg_strip_layout says. The result equals libjpeg's single-pass encode
// with the same restart interval byte for byte, so its pixels are those of an encode
// without strips. `parallel` runs the strips (one after the other when empty); the
// pixels of each strip are computed on the thread that compresses it. Throws
// vips::VError when pixels cannot be computed or libjpeg fails.
Bytes encode_jpeg_strips(const vips::VImage& rgb, int quality, const Bytes& app_segments,
                         const ParallelFor& parallel = {});

// The same with a layout of the caller's (rows a multiple of 8, restart_mcus the MCUs of
// that many rows, or count 1 and restart_mcus 0), so that tests can cut small images.
Bytes encode_jpeg_strips(const vips::VImage& rgb, int quality, const Bytes& app_segments,
                         const JpegStripLayout& layout, const ParallelFor& parallel = {});

}  // namespace vantoline_core
