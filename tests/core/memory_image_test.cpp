/*
 * Checks that an image created from a template takes over its header fields and attached metadata,
 * and that rows written straight into its memory are what later libvips reads return.
 */
#include "core/memory_image.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vantoline_core {
namespace {

TEST(NewMemoryImageLike, TakesTheHeaderAndMetadataAndHoldsWhatIsWritten) {
    vips::VImage like = vips::VImage::black(300, 200, vips::VImage::option()->set("bands", 3))
                            .cast(VIPS_FORMAT_UCHAR)
                            .copy(vips::VImage::option()
                                      ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                                      ->set("xres", 11.811));
    like.set("vantoline-note", "kept");
    const vips::VImage out = new_memory_image_like(like);
    EXPECT_EQ(out.width(), 300);
    EXPECT_EQ(out.height(), 200);
    EXPECT_EQ(out.bands(), 3);
    EXPECT_EQ(out.format(), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(out.interpretation(), VIPS_INTERPRETATION_sRGB);
    EXPECT_DOUBLE_EQ(out.xres(), 11.811);
    EXPECT_STREQ(out.get_string("vantoline-note"), "kept");

    // Each row is filled with its own number. A row is 300 pixels of three one-byte bands, so band
    // 2 at (299, 199) is the last byte written.
    for (int y = 0; y < out.height(); ++y) {
        std::memset(VIPS_IMAGE_ADDR(out.get_image(), 0, y), y % 256, 300 * 3);
    }
    EXPECT_EQ(out.getpoint(10, 0)[0], 0.0);
    EXPECT_EQ(out.getpoint(299, 199)[2], 199.0);
    EXPECT_DOUBLE_EQ(out.extract_area(0, 100, 300, 1).avg(), 100.0);
}

}  // namespace
}  // namespace vantoline_core
