// Copies between Qt images and libvips images (8-bit sRGB, RGB or RGBA).
#pragma once

#include <QImage>
#include <vips/vips8>

namespace vantoline_core {

// A libvips image holding a copy of `image`'s pixels: 3 bands (RGB) when the image has
// no alpha channel, 4 bands (RGBA, straight alpha) when it has one. Throws
// std::runtime_error for a null image.
vips::VImage vimage_from_qimage(const QImage& image);

// `image` as 8-bit RGB (3 bands) or RGBA (4 bands): 16-bit images are scaled to 8 bits,
// grey and grey+alpha are expanded, extra bands dropped. Throws vips::VError.
vips::VImage to_8bit_rgb_or_rgba(const vips::VImage& image);

// A QImage (Format_RGB888 for 3 bands, Format_RGBA8888 for 4) holding a deep copy of
// `image`'s pixels. Grey and grey+alpha images are expanded to RGB / RGBA; other
// formats are cast to 8 bits. Decodes lazily loaded pixels; throws vips::VError.
QImage qimage_from_vimage(const vips::VImage& image);

}  // namespace vantoline_core
