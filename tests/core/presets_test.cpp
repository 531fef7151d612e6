/*
 * Pins the fixed tables of ratios, scales and swatches, and the small records built around them.
 * The presets turn a ratio, an orientation and a scale into pixels, inches and label texts,
 * falling back to a default for unknown words instead of failing. ArtworkItem keeps one framing
 * per ratio key and creates it on first use. The last tests hold the default option values and the
 * split between cancelling and domain errors. Keys, order and texts are compared exactly, so
 * changing a tested entry means changing its test.
 */
#include "core/presets.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/errors.h"

using namespace vantoline_core;

TEST(Presets, ConstantsAndOrder) {
    EXPECT_EQ(DPI_TARGET, 300);
    EXPECT_EQ(MAX_CANVAS_PIXELS, 120000000);
    std::vector<std::string> keys;
    for (const RatioPreset& p : RATIO_PRESETS) {
        keys.emplace_back(p.key);
    }
    // The order counts as well as the content, because the vectors are compared element by
    // element.
    EXPECT_EQ(keys, (std::vector<std::string>{"2x3", "3x4", "4x5", "11x14", "iso", "1x1"}));
    // Scales and swatches are checked by index, so inserting an entry ahead of these breaks the
    // test.
    EXPECT_EQ(SCALE_PRESETS[0].key, "full");
    EXPECT_EQ(SCALE_PRESETS[1].key, "medium");
    EXPECT_EQ(SCALE_PRESETS[2].key, "native");
    EXPECT_EQ(SCALE_PRESETS[2].label, "Native Cap (never upscale beyond source)");
    EXPECT_EQ(MATTE_SWATCHES[1].name, "Warm Cream");
    EXPECT_EQ(MATTE_SWATCHES[4].hex, "#181A1B");
}

// The match is exact, dot included. A caller must lower-case a suffix first, since ".JPG" is
// refused.
TEST(Presets, SupportedExtensionsAreLowerCaseSuffixes) {
    for (const char* ext : {".jpg", ".jpeg", ".png", ".webp", ".tif", ".tiff", ".bmp"}) {
        EXPECT_TRUE(is_supported_extension(ext)) << ext;
    }
    EXPECT_FALSE(is_supported_extension(".JPG"));
    EXPECT_FALSE(is_supported_extension(".gif"));
    EXPECT_FALSE(is_supported_extension(""));
}

// There are two ways to look up a key: find gives a null pointer for an unknown one, at throws.
// Both compare exactly, so "2X3" is not "2x3".
TEST(Presets, RatioByKeyFindsKnownKeysOnly) {
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(RATIO_BY_KEY.find("iso"), nullptr);
    EXPECT_EQ(RATIO_BY_KEY.find("iso")->label, "ISO A-Series");
    EXPECT_EQ(RATIO_BY_KEY.find("4x4"), nullptr);
    EXPECT_EQ(RATIO_BY_KEY.find("2X3"), nullptr);
    EXPECT_THROW((void)RATIO_BY_KEY.at("9x9"), std::out_of_range);
    EXPECT_EQ(RATIO_BY_KEY.size(), 6u);
}

// Expected portrait sizes in pixels for the full and medium scales.
struct PixelRow {
    const char* key;
    int full_w, full_h, medium_w, medium_h;
};

// The 11x14 row has the same numbers twice: its medium size equals its full size.
TEST(Presets, TargetDimensionsOfEveryPreset) {
    const PixelRow rows[] = {
        {"2x3", 7200, 10800, 4800, 7200}, {"3x4", 5400, 7200, 3600, 4800},
        {"4x5", 4800, 6000, 3600, 4500},  {"11x14", 3300, 4200, 3300, 4200},
        {"iso", 7017, 9933, 4962, 7017},  {"1x1", 6000, 6000, 3600, 3600},
    };
    for (const PixelRow& r : rows) {
        const RatioPreset& p = RATIO_BY_KEY.at(r.key);
        const PrintSize full = p.target_dimensions("portrait", "full");
        EXPECT_EQ(full.px_w, r.full_w) << r.key;
        EXPECT_EQ(full.px_h, r.full_h) << r.key;
        // The method is not told the size of the source, so "native" gives the full size here; it
        // cannot apply a cap by itself.
        const PrintSize native = p.target_dimensions("portrait", "native");
        EXPECT_EQ(native, full) << r.key;
        // An unknown scale name is treated as "full".
        const PrintSize other = p.target_dimensions("portrait", "poster");
        EXPECT_EQ(other, full) << r.key;
        const PrintSize medium = p.target_dimensions("portrait", "medium");
        EXPECT_EQ(medium.px_w, r.medium_w) << r.key;
        EXPECT_EQ(medium.px_h, r.medium_h) << r.key;
    }
}

// Landscape swaps the pixels and the inches together. "auto" and unknown words give portrait, as
// the preset has no image to judge by.
TEST(Presets, TargetDimensionsTurnWithOrientation) {
    const RatioPreset& p23 = RATIO_BY_KEY.at("2x3");
    EXPECT_EQ(p23.target_dimensions("portrait", "full"), (PrintSize{7200, 10800, 24.0, 36.0}));
    EXPECT_EQ(p23.target_dimensions("landscape", "full"), (PrintSize{10800, 7200, 36.0, 24.0}));
    EXPECT_EQ(p23.target_dimensions("auto", "full"), (PrintSize{7200, 10800, 24.0, 36.0}));
    EXPECT_EQ(p23.target_dimensions("sideways", "full"), (PrintSize{7200, 10800, 24.0, 36.0}));
    // At 300 DPI, 23.39 inches are 7017 pixels and 16.54 inches are 4962.
    EXPECT_EQ(RATIO_BY_KEY.at("iso").target_dimensions("landscape", "medium"),
              (PrintSize{7017, 4962, 23.39, 16.54}));
    const RatioPreset& sq = RATIO_BY_KEY.at("1x1");
    EXPECT_EQ(sq.target_dimensions("landscape", "full"), (PrintSize{6000, 6000, 20.0, 20.0}));
    EXPECT_EQ(sq.target_dimensions("portrait", "full"), (PrintSize{6000, 6000, 20.0, 20.0}));
}

// The native text wraps the medium list of this preset, and an unknown scale gives the full list.
TEST(Presets, SizeTextsPerScale) {
    const RatioPreset& p = RATIO_BY_KEY.at("2x3");
    EXPECT_EQ(p.sizes_for_scale("full"), "4x6, 8x12, 12x18, 16x24, 20x30, 24x36 in");
    EXPECT_EQ(p.sizes_for_scale("medium"), "4x6, 8x12, 12x18, 16x24 in");
    EXPECT_EQ(p.sizes_for_scale("native"), "Native resolution (4x6, 8x12, 12x18, 16x24 in)");
    EXPECT_EQ(p.sizes_for_scale("bogus"), "4x6, 8x12, 12x18, 16x24, 20x30, 24x36 in");
    // Checked over every preset: native has one fixed tag, medium has its own, and anything else
    // gets the plain short tag.
    for (const RatioPreset& each : RATIO_PRESETS) {
        EXPECT_EQ(each.short_tag_for_scale("native"), "Native DPI");
        EXPECT_EQ(each.short_tag_for_scale("full"), each.short_tag);
        EXPECT_EQ(each.short_tag_for_scale("xyz"), each.short_tag);
        EXPECT_EQ(each.short_tag_for_scale("medium"), each.medium_short_tag);
    }
}

// A named orientation wins over the shape of the image. "auto" and unknown words go by the shape,
// and a square counts as portrait.
TEST(Artwork, ResolvedOrientation) {
    struct Case {
        int w, h;
        const char* orientation;
        const char* expected;
    };
    const Case cases[] = {
        {5400, 7200, "auto", "portrait"},     {7200, 5400, "auto", "landscape"},
        {4000, 4000, "auto", "portrait"},     {5400, 7200, "landscape", "landscape"},
        {7200, 5400, "portrait", "portrait"}, {7200, 5400, "upside", "landscape"},
    };
    for (const Case& c : cases) {
        ArtworkItem item{"a.jpg", "a", c.w, c.h, c.orientation, {}};
        EXPECT_EQ(item.resolved_orientation(), c.expected)
            << c.w << "x" << c.h << " " << c.orientation;
    }
}

TEST(Artwork, FramingForCreatesOnceAndKeepsEdits) {
    ArtworkItem item{"a.jpg", "a", 100, 100, "auto", {}};
    RatioFraming& f1 = item.framing_for("3x4");
    RatioFraming& f2 = item.framing_for("3x4");
    // Comparing addresses proves that both calls give the stored object and not two equal copies.
    EXPECT_EQ(&f1, &f2);
    EXPECT_EQ(f1, RatioFraming{});
    item.framing_for("iso").mode = "matte";
    EXPECT_EQ(item.framing_for("2x3").mode, "crop");
    EXPECT_EQ(item.framing_for("iso").mode, "matte");
    // References stay valid while other keys are added.
    f1.offset_x = 0.5;
    item.framing_for("1x1");
    // An unknown key is not refused; it gets a default framing too.
    item.framing_for("unknown-key");
    EXPECT_DOUBLE_EQ(item.framing_for("3x4").offset_x, 0.5);

    ArtworkItem other{"b.jpg", "b", 100, 100, "auto", {}};
    EXPECT_TRUE(other.framings.empty());
    // framing_or_default only reads: it returns a stored framing or a default, and the map of the
    // other item is still empty afterwards.
    EXPECT_EQ(framing_or_default(item, "iso").mode, "matte");
    EXPECT_EQ(framing_or_default(other, "iso"), RatioFraming{});
    EXPECT_TRUE(other.framings.empty());
}

// These are the values a caller gets without setting anything, so a changed default changes the
// output of such callers.
TEST(Records, Defaults) {
    const ExportOptions o;
    EXPECT_EQ(o.scale_preset, "full");
    EXPECT_EQ(o.output_format, "jpg");
    EXPECT_EQ(o.jpg_quality, 94);
    EXPECT_EQ(o.matte_color, "#FFFFFF");
    EXPECT_TRUE(o.create_zip);
    EXPECT_DOUBLE_EQ(o.max_zip_mb, 19.5);
    EXPECT_TRUE(o.auto_step_quality);
    EXPECT_TRUE(o.include_size_guide);
    EXPECT_FALSE(o.include_listing_preview);
    EXPECT_TRUE(o.shop_name.empty());
    EXPECT_TRUE(o.keep_loose_files);
    const RatioFraming f;
    EXPECT_EQ(f.mode, "crop");
    EXPECT_EQ(f.matte_percent, 8);
}

// The inner handler must let Cancelled pass to the outer one. Code that catches domain errors
// therefore does not swallow a cancel by accident.
TEST(Errors, CancelledIsNotAVantolineError) {
    bool caught_as_domain = false;
    bool caught_cancel = false;
    try {
        try {
            throw Cancelled();
        } catch (const VantolineError&) {
            caught_as_domain = true;
        }
    } catch (const Cancelled& c) {
        caught_cancel = true;
        EXPECT_STREQ(c.what(), "Export cancelled.");
    }
    EXPECT_FALSE(caught_as_domain);
    EXPECT_TRUE(caught_cancel);
    // Checked at compile time: both types derive from runtime_error, so a handler for that type
    // catches either, and neither derives from the other.
    static_assert(std::is_base_of_v<std::runtime_error, VantolineError>);
    static_assert(std::is_base_of_v<std::runtime_error, Cancelled>);
    static_assert(!std::is_base_of_v<VantolineError, Cancelled>);
    static_assert(!std::is_base_of_v<Cancelled, VantolineError>);
}
