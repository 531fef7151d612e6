// Opening and decoding source images. libvips' own loaders serve every format but BMP,
// which Qt reads (libvips would go through ImageMagick, which decodes the whole file
// just to read its header); a JPEG's header and metadata come from libvips and its
// pixels from libjpeg itself, which reports every sign of damaged data (jpeg_decode.h).
// Files are opened by the name the file system gave, valid UTF-8 or not. Every opened
// image is EXIF-orientation corrected and carries no orientation tag afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <vips/vips8>

#include "core/presets.h"

namespace vantoline_core {

struct ImageSize {
    int width = 0;
    int height = 0;
    bool operator==(const ImageSize&) const = default;
};

// Raised when a header claims more pixels than the caller allows; no pixel has been
// decoded. `size` is the oriented size the header claims.
class PixelLimitExceeded : public std::runtime_error {
  public:
    PixelLimitExceeded(ImageSize oriented_size, std::int64_t limit);
    ImageSize size;
};

// The format is taken from the file's first bytes (JPEG, PNG, WebP, TIFF or BMP); any
// other content is refused. Every function here runs on any thread and keeps no state
// between calls, and none of them uses libvips' operation cache (a file replaced on
// disk is read afresh).

// Width and height after orientation correction, from the file header alone (no pixel
// is decoded). Throws std::runtime_error with the library's message.
ImageSize read_image_size(const std::filesystem::path& path);

// Receives the reduced picture a verification decoded anyway (see verify_image).
using ReducedPictureSink = std::function<void(const vips::VImage& reduced)>;

// Proves the image decodes intact without keeping it: reads the header, refuses an
// oriented width x height above `max_pixels` (PixelLimitExceeded) before any pixel is
// decoded, then decodes every byte of pixel data with truncation and decoding errors
// fatal, streaming (a JPEG at 1/8 scale, which still reads all of its coded data), so
// memory stays far below one decoded image. Damaged JPEG data (is_corrupt_jpeg_warning)
// and BMP pixel data that ends before the last row are refused at once, whatever size
// the header claims. Returns the oriented size. Throws std::runtime_error with the
// library's message.
// With `on_reduced`, a JPEG's 1/8-scale decode is kept (1/64 of the decoded size) and,
// once the whole file has passed, handed to it on the calling thread: in memory,
// turned upright and converted exactly as load_preview_proxy_image converts its proxy,
// only not shrunk to a box, so small thumbnails made from it match those made from
// the proxy at a fraction of the cost. Other formats hand nothing back. A failure in
// preparing the picture only means none is handed back; `on_reduced` must not throw.
ImageSize verify_image(const std::filesystem::path& path,
                       std::int64_t max_pixels = MAX_CANVAS_PIXELS,
                       const ReducedPictureSink& on_reduced = {});

// True when verify_image on this file holds only a small fraction of its decoded size in
// memory (a sequential JPEG, checked at 1/8 scale), so that several such checks may run
// at once. False for anything else, including files that cannot be read (a streamed
// PNG check, for one, holds some 17 MB for a 4000 x 4000 artwork). Reads only the first
// markers of the file; never throws.
bool verifies_in_small_memory(const std::filesystem::path& path);

// How far a decode has come, told on the decoding thread: `image` holds the pixels of
// the image decode_image will return (it may still carry an orientation tag of 1),
// being filled, and its first `rows` rows are complete and stay as they are. Told with
// 0 rows before the first pixel, then as rows complete, and with the image's height
// once all are. A source that must be turned first (EXIF orientation other than 1) or a
// BMP is told of once, complete. It may throw to abandon the decoding: the exception
// leaves decode_image as it is.
using DecodeProgress = std::function<void(const vips::VImage& image, int rows)>;

// Decodes the whole image into memory once, refusing it before any pixel is decoded when
// its oriented width x height exceeds `max_pixels` (a limit of this call alone).
// Truncated or corrupt pixel data raise instead of being padded, by the same rules as
// verify_image, so the export refuses exactly the files the scan refuses. The result is
// orientation-corrected, with the source's bands, format and ICC profile (BMP: 8-bit
// RGB or RGBA); `progress`, when given, lets readers start on the rows decoded so far.
// Throws PixelLimitExceeded, or std::runtime_error with the library's message (the
// image told of through `progress` is then incomplete and must not be used).
vips::VImage decode_image(const std::filesystem::path& path,
                          std::int64_t max_pixels = MAX_CANVAS_PIXELS,
                          const DecodeProgress& progress = {});

// A reduced copy for the live preview: orientation-corrected, shrunk (shrink-on-load
// where the format allows) to fit within box x box keeping its aspect ratio and never
// enlarged, Lanczos resampling, 8-bit RGB, or RGBA when the image has an alpha band;
// an artwork with its own RGB profile is converted to sRGB and left untagged, since the
// preview is shown without colour management.
// Throws like decode_image.
vips::VImage load_preview_proxy_image(const std::filesystem::path& path, int box = 1000);

// The width and height load_preview_proxy_image(path, box) gives, from the headers
// alone (no pixel is decoded). Throws std::invalid_argument for a box below 1, else
// std::runtime_error with the library's message.
ImageSize preview_proxy_size(const std::filesystem::path& path, int box = 1000);

}  // namespace vantoline_core
