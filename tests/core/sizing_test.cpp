/*
 * Checks how artwork is fitted to a print: first the pixel and inch size of the output, then the
 * resolution the source reaches on that print and the label it earns. Table rows give the
 * artwork's dimensions, a ratio key and a scale key; the loops build an ArtworkItem from them and
 * look the ratio up in RATIO_BY_KEY. Framing matters only to the resolution tests, which take it
 * from the small helpers below.
 */
#include "core/sizing.h"

#include <gtest/gtest.h>

using namespace vantoline_core;

namespace {

ArtworkItem art(int w, int h, const char* orientation = "auto") {
    return ArtworkItem{"x.jpg", "x", w, h, orientation, {}};
}

RatioFraming crop() {
    return RatioFraming{};
}

RatioFraming matte(int pct) {
    RatioFraming f;
    f.mode = "matte";
    f.matte_percent = pct;
    return f;
}

}  // namespace

TEST(ComputeTargetPixels, Table) {
    struct Case {
        int w, h;
        const char* orientation;
        const char* key;
        const char* scale;
        PrintSize expected;
    };
    // The full 2x3 print is 7200 x 10800 px on 24 x 36 in, or 300 px per inch, and medium is two
    // thirds of that. Native keeps the full inches but takes the largest 2:3 box inside the
    // source, capped at the full pixels: for 5400 x 7200 the height limits, so the width is 7200 *
    // 2 / 3 = 4800. Auto turns the print to landscape for 3000 x 2000.
    const Case cases[] = {
        {5400, 7200, "auto", "2x3", "full", {7200, 10800, 24.0, 36.0}},
        {5400, 7200, "auto", "2x3", "medium", {4800, 7200, 16.0, 24.0}},
        {5400, 7200, "auto", "2x3", "native", {4800, 7200, 24.0, 36.0}},
        {20000, 30000, "auto", "2x3", "native", {7200, 10800, 24.0, 36.0}},
        {3000, 2000, "auto", "2x3", "native", {3000, 2000, 36.0, 24.0}},
        {3000, 2000, "portrait", "2x3", "native", {1333, 2000, 24.0, 36.0}},
        {1000, 1500, "auto", "2x3", "native", {1000, 1500, 24.0, 36.0}},
        // The height limits at 21 px: 21 * 3300 / 4200 = 16.5 rounds to the even 16.
        {100, 21, "portrait", "11x14", "native", {16, 21, 11.0, 14.0}},
        // At 35 px: 27.5 rounds to 28.
        {100, 35, "portrait", "11x14", "native", {28, 35, 11.0, 14.0}},
        // Any other scale key behaves like "full".
        {100, 100, "auto", "1x1", "gallery", {6000, 6000, 20.0, 20.0}},
    };
    for (const Case& c : cases) {
        const ArtworkItem item = art(c.w, c.h, c.orientation);
        EXPECT_EQ(compute_target_pixels(item, RATIO_BY_KEY.at(c.key), c.scale), c.expected)
            << c.w << "x" << c.h << " " << c.orientation << " " << c.key << " " << c.scale;
    }
}

TEST(ComputeTargetPixels, NativeNeverBelowOnePixel) {
    // Landscape makes the single pixel of width the limit, so the exact height is 1 * 2 / 3, about
    // 0.67, and must not become 0.
    const ArtworkItem item = art(1, 100000, "landscape");
    const PrintSize s = compute_target_pixels(item, RATIO_BY_KEY.at("2x3"), "native");
    EXPECT_EQ(s.px_w, 1);
    EXPECT_GE(s.px_h, 1);
}

TEST(EstimateEffectiveDpi, WorkedExamples) {
    struct Case {
        int w, h;
        const char* key;
        const char* scale;
        RatioFraming framing;
        int dpi;
        const char* label;
    };
    // An unknown mode gives the same 200 as a crop.
    RatioFraming odd_mode;
    odd_mode.mode = "stretch";
    RatioFraming moved;
    // Offsets at their extremes leave the crop's size, and so its resolution, unchanged.
    moved.offset_x = 1.0;
    moved.offset_y = -1.0;
    // A crop takes the smaller of the two axis resolutions: 5400 / 24 = 225 and 7200 / 36 = 200
    // give 200. A matte takes the larger, after its percentage of the short side is removed from
    // every edge: 8% leaves 20.16 in of width, and 5400 / 20.16 rounds to 268. The results for 30
    // and -5 match 25% and 0%.
    const Case cases[] = {
        {5400, 7200, "2x3", "full", crop(), 200, "Good (light upscale)"},
        {5400, 7200, "2x3", "medium", crop(), 300, "Sharp (300 DPI ready)"},
        {5400, 7200, "2x3", "full", matte(8), 268, "Good (light upscale)"},
        {5400, 7200, "2x3", "full", matte(30), 450, "Sharp (300 DPI ready)"},
        {5400, 7200, "2x3", "full", matte(-5), 225, "Good (light upscale)"},
        {5600, 5600, "1x1", "full", crop(), 280, "Sharp (300 DPI ready)"},
        {5590, 5590, "1x1", "full", crop(), 280, "Sharp (300 DPI ready)"},  // 279.5 -> 280
        {5570, 5570, "1x1", "full", crop(), 278, "Good (light upscale)"},   // 278.5 -> 278
        {3990, 3990, "1x1", "full", crop(), 200, "Good (light upscale)"},
        {3970, 3970, "1x1", "full", crop(), 198, "Fair (moderate upscale)"},
        {2990, 2990, "1x1", "full", crop(), 150, "Fair (moderate upscale)"},
        {2970, 2970, "1x1", "full", crop(), 148, "Low source resolution"},
        {6000, 6000, "2x3", "full", crop(), 167, "Fair (moderate upscale)"},
        {3000, 9000, "2x3", "full", crop(), 125, "Low source resolution"},
        {1000, 1500, "2x3", "native", crop(), 42, "Low source resolution"},
        {5400, 7200, "2x3", "full", odd_mode, 200, "Good (light upscale)"},
        {5400, 7200, "2x3", "full", moved, 200, "Good (light upscale)"},
    };
    for (const Case& c : cases) {
        const DpiEstimate e =
            estimate_effective_dpi(art(c.w, c.h), RATIO_BY_KEY.at(c.key), c.scale, c.framing);
        EXPECT_EQ(e.effective_dpi, c.dpi) << c.w << "x" << c.h << " " << c.key << " " << c.scale;
        EXPECT_EQ(e.label, c.label) << c.w << "x" << c.h << " " << c.key;
    }
}

// Takes the already rounded integer, which is why 279.5 earns the top label in the table above.
TEST(EstimateEffectiveDpi, LabelBoundsAreInclusive) {
    EXPECT_EQ(dpi_quality_label(280), "Sharp (300 DPI ready)");
    EXPECT_EQ(dpi_quality_label(279), "Good (light upscale)");
    EXPECT_EQ(dpi_quality_label(200), "Good (light upscale)");
    EXPECT_EQ(dpi_quality_label(199), "Fair (moderate upscale)");
    EXPECT_EQ(dpi_quality_label(150), "Fair (moderate upscale)");
    EXPECT_EQ(dpi_quality_label(149), "Low source resolution");
}
