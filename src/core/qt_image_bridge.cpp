/*
 * Pixels cross between Qt and libvips through tightly packed 8-bit buffers, with a full copy in
 * each direction. Towards libvips, rows are gathered into one block that the new image takes over.
 * Towards Qt, the image is first normalised to 3 or 4 bands, then evaluated into memory and
 * cloned, so neither result depends on its source's pixels.
 */
#include "core/qt_image_bridge.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace vantoline_core {

vips::VImage vimage_from_qimage(const QImage& image) {
    if (image.isNull()) {
        throw std::runtime_error("Cannot convert an empty QImage");
    }
    const bool alpha = image.hasAlphaChannel();
    const QImage src =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int bands = alpha ? 4 : 3;
    const int w = src.width();
    const int h = src.height();
    const std::size_t row = static_cast<std::size_t>(w) * bands;
    std::unique_ptr<unsigned char, decltype(&g_free)> buf(
        static_cast<unsigned char*>(g_malloc(row * static_cast<std::size_t>(h))), &g_free);
    // Copied row by row because Qt pads scan lines to 4 bytes while libvips expects none: 5 RGB
    // pixels fill 15 bytes of a 16-byte line.
    for (int y = 0; y < h; ++y) {
        std::memcpy(buf.get() + row * static_cast<std::size_t>(y), src.constScanLine(y), row);
    }
    // The image takes ownership of the buffer and frees it with g_free.
    vips::VImage out =
        vips::VImage::new_from_memory_steal(buf.release(), row * h, w, h, bands, VIPS_FORMAT_UCHAR);
    return out.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

vips::VImage to_8bit_rgb_or_rgba(const vips::VImage& image) {
    vips::VImage img = image;
    if (img.format() != VIPS_FORMAT_UCHAR) {
        // 16-bit images carry their range in the interpretation; a plain cast would clip
        // them to white.
        if (img.interpretation() == VIPS_INTERPRETATION_RGB16 ||
            img.interpretation() == VIPS_INTERPRETATION_GREY16) {
            img = img.colourspace(img.bands() >= 3 ? VIPS_INTERPRETATION_sRGB
                                                   : VIPS_INTERPRETATION_B_W);
        }
        // Formats without a 16-bit tag reach this directly, so values outside 0..255 are clipped,
        // not scaled.
        img = img.cast(VIPS_FORMAT_UCHAR);
    }
    if (img.bands() == 1 || img.bands() == 2) {
        const vips::VImage grey = img.extract_band(0);
        const vips::VImage rgb = grey.bandjoin(grey).bandjoin(grey);
        // Band 1 is the alpha and must come from the unexpanded image.
        img = img.bands() == 2 ? rgb.bandjoin(img.extract_band(1)) : rgb;
    } else if (img.bands() > 4) {
        img = img.extract_band(0, vips::VImage::option()->set("n", 4));
    }
    return img;
}

QImage qimage_from_vimage(const vips::VImage& image) {
    const vips::VImage img = to_8bit_rgb_or_rgba(image);
    const int bands = img.bands();
    const int w = img.width();
    const int h = img.height();
    std::size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> mem(img.write_to_memory(&size), &g_free);
    const QImage::Format fmt = bands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    // The explicit stride overrides Qt's assumption of 4-byte aligned lines.
    const QImage view(static_cast<const uchar*>(mem.get()), w, h, w * bands, fmt);
    // The view only borrows mem, which is freed on return, so the pixels must be duplicated.
    return view.copy();
}

}  // namespace vantoline_core
