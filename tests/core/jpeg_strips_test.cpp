// Strip-wise JPEG encoding: the joined stream must be exactly what libjpeg writes in one
// pass with the same restart interval, and decode to the pixels of an encode without
// strips.
#include "core/jpeg_strips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantoline_core {
namespace {

using vips::VImage;

// Noisy colour detail, so the scans are long and every tile's pixels differ.
VImage textured_rgb(int w, int h) {
    const VImage xy = VImage::xyz(w, h);
    const VImage noise = VImage::gaussnoise(w, h, VImage::option()->set("sigma", 40.0));
    return (xy[0] * 3 + noise)
        .bandjoin(xy[1] * 2 - noise)
        .bandjoin((xy[0] + xy[1]) + noise / 2)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .copy_memory();
}

Bytes libvips_jpeg(const VImage& rgb, int quality, int restart_mcus) {
    VipsBlob* blob = rgb.jpegsave_buffer(VImage::option()
                                             ->set("Q", quality)
                                             ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                             ->set("restart_interval", restart_mcus)
                                             ->set("strip", true));
    std::size_t size = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
    Bytes out(data, data + size);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// A layout of `mcu_rows` MCU rows per strip for an image of this size.
JpegStripLayout layout_of(int width, int height, int mcu_rows) {
    JpegStripLayout layout;
    layout.rows = mcu_rows * 8;
    layout.count = (height + layout.rows - 1) / layout.rows;
    layout.restart_mcus = static_cast<unsigned>((width + 7) / 8 * mcu_rows);
    return layout;
}

// Runs the tasks on a few threads at once, in no particular order.
void on_threads(std::size_t count, const std::function<void(std::size_t)>& task) {
    if (!run_on_worker_threads(count, 4, task)) {
        run_tasks({}, count, task);
    }
}

TEST(JpegStripLayout, OneStripUpToARestartIntervalThenIntervalsOfWholeMcuRows) {
    struct Case {
        int width, height;
        int rows, count;
        unsigned restart_mcus;
    };
    const Case cases[] = {
        {2000, 2000, 2000, 1, 0},          // listing card: 250 MCUs x 262 rows fit one interval
        {64, 48, 48, 1, 0},                // small images are never cut
        {7200, 10800, 576, 19, 900 * 72},  // 24x36 in: 72 MCU rows of 900 MCUs per strip
        {3300, 4200, 1264, 4, 413 * 158},  // a partial MCU column still counts as an MCU
        {8, 70000, 70000, 1, 0},           // one MCU wide: 65535 MCU rows fit one interval
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const JpegStripLayout layout = jpeg_strip_layout(c.width, c.height);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.count, c.count);
        EXPECT_EQ(layout.restart_mcus, c.restart_mcus);
        EXPECT_LE(layout.restart_mcus, 65535u);
    }
}

TEST(EncodeJpegStrips, EqualsLibjpegsSinglePassWithTheSameRestartInterval) {
    struct Case {
        int width, height, mcu_rows, quality;
    };
    const Case cases[] = {
        {203, 150, 2, 94},  // partial MCUs on both edges, last strip shorter (150 = 9 x 16 + 6)
        {96, 200, 1, 75},   // 25 strips: restart markers wrap from RST7 to RST0
        {64, 64, 8, 98},    // exactly one strip: no restart markers at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const VImage rgb = textured_rgb(c.width, c.height);
        const JpegStripLayout layout = layout_of(c.width, c.height, c.mcu_rows);
        const int restart = layout.count > 1 ? static_cast<int>(layout.restart_mcus) : 0;
        const Bytes expected = libvips_jpeg(rgb, c.quality, restart);
        JpegStripLayout used = layout;
        if (layout.count == 1) {
            used.rows = c.height;
            used.restart_mcus = 0;
        }
        EXPECT_TRUE(encode_jpeg_strips(rgb, c.quality, {}, used) == expected);
        EXPECT_TRUE(encode_jpeg_strips(rgb, c.quality, {}, used, on_threads) == expected);
    }
}

TEST(EncodeJpegStrips, DecodesToThePixelsOfAnEncodeWithoutStrips) {
    const VImage rgb = textured_rgb(130, 97);
    const Bytes plain = libvips_jpeg(rgb, 90, 0);
    const Bytes strips = encode_jpeg_strips(rgb, 90, {}, layout_of(130, 97, 1), on_threads);
    const VImage a = VImage::new_from_buffer(plain.data(), plain.size(), "").copy_memory();
    const VImage b = VImage::new_from_buffer(strips.data(), strips.size(), "").copy_memory();
    ASSERT_EQ(b.width(), 130);
    ASSERT_EQ(b.height(), 97);
    EXPECT_EQ((a - b).abs().max(), 0.0);
}

TEST(EncodeJpegStrips, PutsTheAppSegmentsRightAfterSoi) {
    const VImage rgb = textured_rgb(40, 40);
    const Bytes app = {0xFF, 0xE0, 0x00, 0x04, 'h', 'i'};
    const Bytes out = encode_jpeg_strips(rgb, 90, app);
    const Bytes plain = libvips_jpeg(rgb, 90, 0);
    ASSERT_EQ(out.size(), plain.size() + app.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2, plain.begin()));
    EXPECT_TRUE(std::equal(app.begin(), app.end(), out.begin() + 2));
    EXPECT_TRUE(std::equal(plain.begin() + 2, plain.end(), out.begin() + 2 + 6));
}

TEST(EncodeJpegStrips, RefusesAnythingButThreeBandsOfEightBits) {
    EXPECT_THROW(encode_jpeg_strips(VImage::black(8, 8), 90, {}), vips::VError);
    EXPECT_THROW(encode_jpeg_strips(VImage::black(8, 8, VImage::option()->set("bands", 4)), 90, {}),
                 vips::VError);
}

// An image whose pixels below row `good_rows` cannot be computed.
int fail_low_rows(VipsRegion* out, void* /*seq*/, void* a, void* /*b*/, gboolean* /*stop*/) {
    const int good_rows = *static_cast<const int*>(a);
    if (VIPS_RECT_BOTTOM(&out->valid) > good_rows) {
        vips_error("test", "%s", "no pixels here");
        return -1;
    }
    vips_region_black(out);
    return 0;
}

TEST(EncodeJpegStrips, AFailingRenderIsAnError) {
    static const int good_rows = 40;
    VipsImage* raw = vips_image_new();
    vips_image_init_fields(raw, 64, 64, 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1.0, 1.0);
    vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_ANY, nullptr);
    ASSERT_EQ(vips_image_generate(raw, nullptr, fail_low_rows, nullptr,
                                  const_cast<int*>(&good_rows), nullptr),
              0);
    const VImage broken(raw);
    EXPECT_THROW(encode_jpeg_strips(broken, 90, {}, layout_of(64, 64, 2), on_threads),
                 vips::VError);
    EXPECT_THROW(encode_jpeg_strips(broken, 90, {}), vips::VError);
}

}  // namespace
}  // namespace vantoline_core
