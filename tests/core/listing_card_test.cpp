// The listing card: frame, mat and shadow, the artwork fitted into its box, the ratio
// column with its count line and cards, and the footer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <vips/vips8>

#include "core/sheets.h"
#include "sheet_probe.h"

using namespace sheet_probe;
using vantoline_core::render_listing_preview_image;

namespace {

// Expected colours are written out here and not taken from the drawing code, so a change of the
// card's palette shows up as a failure.
constexpr Rgb kBackground{245, 242, 236};
constexpr Rgb kShadow{214, 209, 200};
constexpr Rgb kFrame{36, 38, 37};
// A strong red that differs clearly from the other card colours, so a probe can tell artwork from
// mat, frame and background.
constexpr Rgb kArt{200, 30, 30};

// The black image lends just its size. new_from_image spreads the three values over it but takes
// over its interpretation, so the result is cast to 8 bits and tagged as sRGB afterwards.
vips::VImage solid(int w, int h, const Rgb& c) {
    return vips::VImage::black(w, h)
        .new_from_image(std::vector<double>{double(c.r), double(c.g), double(c.b)})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

Sheet card(const vips::VImage& src, const std::string& title, const std::vector<std::string>& keys,
           const std::string& shop = "", const std::string& scale = "full") {
    return Sheet(render_listing_preview_image(src, title, keys, shop, scale));
}

// For tests that look at text or layout and not at the picture: supplies a small 3:4 artwork.
Sheet card(const std::string& title, const std::vector<std::string>& keys,
           const std::string& shop = "", const std::string& scale = "full") {
    return card(solid(60, 80, kArt), title, keys, shop, scale);
}

}  // namespace

TEST(ListingCard, ArtworkFitsTheBoxWholeAndCentred) {
    struct Case {
        int src_w, src_h;
        int x, y, w, h;
    };
    // Small sources of the shapes 5400x7200, 7200x5400 and square, and one enlarged ten
    // times to fill the box.
    const std::vector<Case> cases = {
        {540, 720, 225, 310, 930, 1240},
        {720, 540, 225, 581, 930, 698},
        {400, 400, 225, 465, 930, 930},
        {93, 133, 225, 265, 930, 1330},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.src_w) + "x" + std::to_string(c.src_h));
        const vips::VImage img = render_listing_preview_image(solid(c.src_w, c.src_h, kArt),
                                                              "Title", {"2x3"}, "", "full");
        EXPECT_EQ(img.width(), 2000);
        EXPECT_EQ(img.height(), 2000);
        EXPECT_EQ(img.bands(), 3);
        const Sheet s(img);
        // Last column and last row of the artwork, both inclusive. The probes sit on the corners
        // and one pixel outside each edge, so an error of a single pixel in place or size is
        // noticed.
        const int r = c.x + c.w - 1;
        const int b = c.y + c.h - 1;
        const int mx = c.x + c.w / 2;
        const int my = c.y + c.h / 2;
        expect_probes(s,
                      {{c.x, c.y, kArt},
                       {r, c.y, kArt},
                       {c.x, b, kArt},
                       {r, b, kArt},
                       {mx, my, kArt},
                       {c.x - 1, my, kWhite},
                       {r + 1, my, kWhite},
                       {mx, c.y - 1, kWhite},
                       {mx, b + 1, kWhite}},
                      2);
    }
}

TEST(ListingCard, FrameMatShadowAndDivider) {
    const Sheet s = card(solid(540, 720, kArt), "Title", kAllKeys, "Shop");
    // Most probes come in pairs on both sides of an edge. The frame covers 130 to 1250 across and
    // 170 to 1690 down. Moved by 14 and 18, its shadow begins at x 144 and y 188, which is why
    // 1257, 180 and 140, 1700 are still background while 1257, 200 and 160, 1700 are shadow.
    expect_probes(s, {
                         {50, 50, kBackground},
                         {1990, 1990, kBackground},
                         {1300, 100, kBackground},
                         // 26-pixel frame border inside (130,170)..(1250,1690)
                         {129, 500, kBackground},
                         {130, 500, kFrame},
                         {155, 500, kFrame},
                         {156, 500, kWhite},
                         {1224, 500, kWhite},
                         {1225, 500, kFrame},
                         {1250, 500, kFrame},
                         {700, 169, kBackground},
                         {700, 170, kFrame},
                         {700, 195, kFrame},
                         {700, 196, kWhite},
                         {700, 1664, kWhite},
                         {700, 1665, kFrame},
                         {700, 1690, kFrame},
                         // shadow 14 right of and 18 below the frame
                         {1251, 1000, kShadow},
                         {1264, 1000, kShadow},
                         {1265, 1000, kBackground},
                         {1257, 180, kBackground},
                         {1257, 200, kShadow},
                         {700, 1691, kShadow},
                         {700, 1708, kShadow},
                         {700, 1709, kBackground},
                         {140, 1700, kBackground},
                         {160, 1700, kShadow},
                         // divider: three rows centred on 475, x 1330..1870
                         {1330, 474, kShadow},
                         {1600, 475, kShadow},
                         {1870, 476, kShadow},
                         {1329, 475, kBackground},
                         {1871, 475, kBackground},
                         {1600, 473, kBackground},
                         {1600, 477, kBackground},
                     });
}

TEST(ListingCard, RatioCardsAtTheirPitchAndNoMoreThanSix) {
    // Two valid keys are added to the full set, so the limit of six is what holds them back and
    // not a failed lookup.
    std::vector<std::string> eight = kAllKeys;
    eight.push_back("2x3");
    eight.push_back("3x4");
    const Sheet s = card("Title", eight);
    for (int k = 0; k < 6; ++k) {
        // Cards start 175 rows apart and are 151 rows high, outline included, which leaves 24 rows
        // of background between them. The sixth starts at 520 + 875 = 1395 and ends at row 1545.
        const int iy = 520 + 175 * k;
        SCOPED_TRACE("card at y " + std::to_string(iy));
        expect_probes(s, {
                             {1800, iy - 1, kBackground},
                             {1800, iy, kCardOutline},
                             {1800, iy + 1, kCardOutline},
                             {1800, iy + 2, kWhite},
                             {1800, iy + 148, kWhite},
                             {1800, iy + 150, kCardOutline},
                             {1800, iy + 151, kBackground},
                             {1329, iy + 75, kBackground},
                             {1330, iy + 75, kCardOutline},
                             {1332, iy + 75, kWhite},
                             {1870, iy + 75, kCardOutline},
                             {1871, iy + 75, kBackground},
                         });
        // ink looks for pixels that differ from the given ground colour and gives no value if
        // there are none. The label and the size tag are searched in separate bands of rows, so
        // one cannot stand in for the other.
        EXPECT_TRUE(s.ink(1358, iy + 24, 1860, iy + 70, kWhite).has_value());   // label
        EXPECT_TRUE(s.ink(1358, iy + 82, 1860, iy + 140, kWhite).has_value());  // size tag
    }
    // A seventh card would start at row 1570, inside this area, which has to stay empty down to
    // the footer.
    EXPECT_FALSE(s.ink(1300, 1546, 1990, 1780, kBackground).has_value());
}

// Pixel-identical cards: missing keys leave no gap and are not made up for by a
// seventh key, the count still counts every entry, cuts count characters, blank or
// padded shop names and odd scale keys change nothing.
TEST(ListingCard, EquivalentInputsDrawTheSameCard) {
    // The cuts lie at 48 and 36 characters, so the long sample has to exceed both.
    ASSERT_EQ(kLatin60.size(), 60u);
    // In the first case both sides have seven entries, so their count lines agree. On the left the
    // unknown key uses up one of the first six places, leaving five cards, and 1x1 in seventh
    // place is not drawn. On the right the same five keys are followed by two unknown ones.
    const std::vector<EquivalentInputs> cases = {
        {"missing key among the first six",
         "T",
         "",
         {"2x3", "bogus", "3x4", "4x5", "11x14", "iso", "1x1"},
         "full",
         "T",
         "",
         {"2x3", "3x4", "4x5", "11x14", "iso", "x", "y"},
         "full"},
        {"title cut at 48", kLatin60, "", {"2x3"}, "full", latin(48), "", {"2x3"}, "full"},
        {"shop cut at 36", "T", kLatin60, {"2x3"}, "full", "T", latin(36), {"2x3"}, "full"},
        {"shop stripped",
         "T",
         "  Paper Goods \t",
         {"2x3"},
         "full",
         "T",
         "Paper Goods",
         {"2x3"},
         "full"},
        {"blank shop", "T", " \t  ", {"2x3"}, "full", "T", "", {"2x3"}, "full"},
        {"unknown scale is full", "T", "", kAllKeys, "poster", "T", "", kAllKeys, "full"},
    };
    for (const EquivalentInputs& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(card(c.title_a, c.keys_a, c.shop_a, c.scale_a).image(),
                  card(c.title_b, c.keys_b, c.shop_b, c.scale_b).image());
    }
    // Guards against a pass for the wrong reason: the last character inside each limit must still
    // change the picture. If titles were cut earlier than 48, or if text were not drawn at all,
    // the comparisons above would hold but these would fail.
    EXPECT_NE(card(latin(48), {}).image(), card(latin(47), {}).image());
    EXPECT_NE(card("T", {}, latin(36)).image(), card("T", {}, latin(35)).image());
}

TEST(ListingCard, CountLineCountsEveryEntry) {
    const Sheet one = card("T", {"2x3"});
    // The unknown key draws no card but is counted, so the number in the count line is the one
    // thing that may differ. The rows that differ must lie between 410 and 473.
    const Sheet two = card("T", {"2x3", "bogus"});
    const auto rows = sheet_probe::differing_rows(one, two);
    ASSERT_TRUE(rows.has_value());
    EXPECT_GE(rows->first, 410);
    EXPECT_LT(rows->second, 474);
}

TEST(ListingCard, ScaleChangesOnlyTheSizeTags) {
    const Sheet full = card("T", {"2x3"}, "", "full");
    const Sheet medium = card("T", {"2x3"}, "", "medium");
    const auto rows = sheet_probe::differing_rows(full, medium);
    ASSERT_TRUE(rows.has_value());
    // The first card starts at row 520 and its size tag lies from 82 rows below that to just above
    // the outline, so the difference must stay within rows 602 to 669. A change to the label or
    // the heading would fall above that range.
    EXPECT_GE(rows->first, 520 + 82);
    EXPECT_LT(rows->second, 520 + 150);
    // Medium and native must differ as well; otherwise a scale that is quietly treated like
    // another would go unnoticed.
    EXPECT_NE(medium.image(), card("T", {"2x3"}, "", "native").image());
}

TEST(ListingCard, HeadingIsTwoLeftAlignedLines) {
    const Sheet s = card("T", {});
    // The ascent is measured from the font at run time, so the expected baselines follow whichever
    // font is in use.
    const int heading_ascent = ascent(58, true);
    const int second = 245 + heading_ascent + 4;
    // "300 DPI" and "Print Pack" have no descenders: each ends on its own baseline.
    const auto first_line = s.ink(1330, 245, 1990, second - 1, kBackground);
    // Stops at row 409, because the count line begins below it.
    const auto second_line = s.ink(1330, second, 1990, 409, kBackground);
    ASSERT_TRUE(first_line.has_value());
    ASSERT_TRUE(second_line.has_value());
    EXPECT_NEAR(first_line->bottom, 245 + heading_ascent - 1, 2);
    EXPECT_NEAR(second_line->bottom, second + heading_ascent - 1, 2);
    // Letters have a small blank margin of their own at the left, so the ink may begin a few
    // pixels away from the text's starting point.
    EXPECT_NEAR(first_line->left, 1330, 6);
    EXPECT_NEAR(second_line->left, 1330, 6);
    // Eyebrow, count line, footer title and footer note are drawn.
    EXPECT_TRUE(s.ink(1330, 190, 1990, 244, kBackground).has_value());
    EXPECT_TRUE(s.ink(1330, 410, 1990, 472, kBackground).has_value());
    EXPECT_TRUE(s.ink(130, 1790, 1990, 1851, kBackground).has_value());
    EXPECT_TRUE(s.ink(130, 1852, 1990, 1990, kBackground).has_value());
}

TEST(ListingCard, TransparencyShowsWhiteWhateverTheSource) {
    // The colour bands keep the red while the added fourth band is 0, fully transparent. Dropping
    // the alpha without blending would therefore show red where white is expected.
    const vips::VImage rgba =
        solid(300, 400, kArt)
            .bandjoin(vips::VImage::black(300, 400))
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Renders the pixels into memory of their own, so that the later comparison does not read the
    // same buffer twice.
    const vips::VImage before = rgba.copy_memory();
    const Sheet s = card(rgba, "T", {"2x3"});
    // At 3:4 the artwork covers 225 to 1154 across and 310 to 1549 down. The three points lie at
    // its centre and towards opposite corners, all inside the picture and not on the mat.
    expect_probes(s, {{690, 930, kWhite}, {300, 400, kWhite}, {1100, 1500, kWhite}});
    // The source is only read.
    EXPECT_EQ((rgba - before).abs().max(), 0.0);
}

// The export draws its sheets on a worker thread.
TEST(ListingCard, WorkerThreadDrawsTheSameCard) {
    const vips::VImage src = solid(90, 120, kArt);
    const QImage on_worker = sheet_probe::drawn_on_worker_thread([&] {
        // The title includes a character outside the Latin script, so the comparison also covers
        // the choice of font for such text on another thread.
        return render_listing_preview_image(src, "\u5C71 Title", kAllKeys, "Shop", "full");
    });
    EXPECT_EQ(on_worker, card(src, "\u5C71 Title", kAllKeys, "Shop").image());
}

// Wide-gamut artwork is shown in sRGB colours on the untagged card.
TEST(ListingCard, ArtworkWithAProfileIsShownInSrgb) {
    const vips::VImage p3 =
        solid(60, 80, kArt)
            .icc_transform("p3",
                           vips::VImage::option()->set("input_profile", "srgb")->set("depth", 8));
    ASSERT_NE(p3.get_typeof(VIPS_META_ICC_NAME), 0);
    const std::vector<double> p3_values = p3.getpoint(10, 10);
    // Confirms that the stored numbers moved clearly away from the sRGB ones. If they were nearly
    // equal, a card that ignored the profile would pass the probe below too.
    ASSERT_GT(std::abs(p3_values[0] - kArt.r) + std::abs(p3_values[1] - kArt.g), 10.0);
    const Sheet s = card(p3, "T", {"2x3"});
    expect_probes(s, {{690, 930, kArt}}, 3);
}
