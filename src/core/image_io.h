// Opening and decoding source images. libvips' own loaders serve every format but BMP,
// which Qt reads (libvips would go through ImageMagick, which decodes the whole file
// just to read its header). Every opened image is EXIF-orientation corrected and
// carries no orientation tag afterwards.
#pragma once

#include <cstdint>
#include <filesystem>

#include <vips/vips8>

#include "core/presets.h"

namespace vantoline_core {

struct ImageSize {
    int width = 0;
    int height = 0;
    bool operator==(const ImageSize&) const = default;
};

// Width and height after orientation correction, from the file header alone (no pixel
// is decoded). Throws std::runtime_error / vips::VError with the library's message.
ImageSize read_image_size(const std::filesystem::path& path);

// Decodes the whole image into memory once, refusing it before any pixel is decoded when
// its oriented width x height exceeds `max_pixels` (a limit of this call alone).
// Truncated or corrupt pixel data raise instead of being padded. The result is
// orientation-corrected, with the source's bands, format and ICC profile.
// Throws std::runtime_error / vips::VError with the library's message.
vips::VImage decode_image(const std::filesystem::path& path,
                          std::int64_t max_pixels = MAX_CANVAS_PIXELS);

// A reduced copy for the live preview: orientation-corrected, shrunk (shrink-on-load
// where the format allows) to fit within box x box keeping its aspect ratio and never
// enlarged, Lanczos resampling, 8-bit RGB, or RGBA when the image has an alpha band.
// Throws like decode_image.
vips::VImage load_preview_proxy_image(const std::filesystem::path& path, int box = 1000);

}  // namespace vantoline_core
