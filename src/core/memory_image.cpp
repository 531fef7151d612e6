#include "core/memory_image.h"

#include <algorithm>

#include "core/util.h"

namespace vantoline_core {
namespace {

void free_pixels(VipsImage* /*image*/, void* data) {
    vips_tracked_free(data);
}

}  // namespace

vips::VImage new_memory_image_like(const vips::VImage& like) {
    const std::size_t size =
        static_cast<std::size_t>(VIPS_IMAGE_SIZEOF_LINE(like.get_image())) * like.height();
    // Through libvips' own tracked allocator, as its memory images are: its operation
    // cache counts tracked memory and lets go of cached operations (and the images they
    // hold, such as the unturned copy of a turned source) when that grows large.
    void* data = vips_tracked_malloc(std::max<std::size_t>(size, 1));
    if (data == nullptr) {
        throw vips::VError();
    }
    advise_huge_pages(data, size);
    VipsImage* raw = vips_image_new_from_memory(data, size, like.width(), like.height(),
                                                like.bands(), like.format());
    if (raw == nullptr) {
        vips_tracked_free(data);
        throw vips::VError();
    }
    g_signal_connect(raw, "postclose", G_CALLBACK(free_pixels), data);
    vips::VImage out(raw);
    // The header fields and metadata (ICC profile, EXIF, resolution, ...) of `like`.
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_ANY, like.get_image(), nullptr) != 0) {
        throw vips::VError();
    }
    return out;
}

}  // namespace vantoline_core
