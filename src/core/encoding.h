// Image encoding: 300-DPI JPEG and PNG files as in-memory bytes.
#pragma once

#include <string_view>

#include <vips/vips8>

#include "core/parallel.h"
#include "core/util.h"

namespace vantoline_core {

// Encodes `img` as PNG when `fmt` is exactly "png" (own mode, RGB or RGBA, pHYs 300 DPI,
// size optimisation on), otherwise as JPEG (RGB, quality `jpg_quality`, 4:4:4, JFIF
// 300 x 300 DPI). Only the ICC profile is kept of the metadata. Writes nothing to disk.
// A JPEG taller than one restart interval (about 4 MP) is encoded in strips joined by
// restart markers (core/jpeg_strips.h), which `parallel` may encode at once; the bytes
// do not depend on how the strips were run. Throws vips::VError.
Bytes _encode_image_bytes(const vips::VImage& img, std::string_view fmt, int jpg_quality,
                          const ParallelFor& parallel = {});

}  // namespace vantoline_core
