// Memory images whose pixel buffer the engine allocates itself, so that a decoded
// source of tens of megabytes can be backed by huge pages.
#pragma once

#include <vips/vips8>

namespace vantoline_core {

// A new, unwritten memory image with the size, format, header fields and metadata of
// `like`; its pixels (addressed with VIPS_IMAGE_ADDR or through a region) are to be
// filled by the caller. The buffer is advised for huge pages (core/util.h) and freed
// with the image. Throws vips::VError when the memory cannot be had.
vips::VImage new_memory_image_like(const vips::VImage& like);

}  // namespace vantoline_core
