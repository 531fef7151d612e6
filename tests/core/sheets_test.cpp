// The printable size guide: sheet heights, fixed colours and coordinates, text anchoring,
// character cuts, key handling and the fallback font.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/fonts.h"
#include "core/sheets.h"
#include "sheet_probe.h"

using namespace sheet_probe;
using vantoline_core::render_size_guide_image;

namespace {

// Probes compare these colours exactly, while ink scans count a pixel only when some channel
// differs by more than 60. A rule line differs from the background by at most 44 (244 - 200), so
// scans pass over it, but the accent differs by 227 and counts as ink. Scans on the background
// must therefore stay inside the accent border.
constexpr Rgb kBackground{250, 248, 244};
constexpr Rgb kRule{214, 209, 200};
constexpr Rgb kAccent{23, 117, 93};
constexpr Rgb kBadgeFill{232, 243, 239};

// `n` must lie in 0..6, the size of kAllKeys, because the end iterator is computed without a
// bounds check.
std::vector<std::string> first_keys(int n) {
    return {kAllKeys.begin(), kAllKeys.begin() + n};
}

Sheet guide(const std::string& title, const std::vector<std::string>& keys,
            const std::string& shop = "", const std::string& scale = "full") {
    return Sheet(render_size_guide_image(title, keys, shop, scale));
}

// A text without descenders drawn at ascender line `y` ends on its baseline.
void expect_text_on_baseline(const Sheet& s, int x0, int y, int band_bottom, int font_size,
                             bool bold, const Rgb& background) {
    // The right limit of 1700 stops short of the accent border at x 1712, which would otherwise
    // count as ink. `band_bottom` has to end before the next line of text, or that line's rows
    // would be taken for this baseline.
    const auto ink = s.ink(x0, y, 1700, band_bottom, background);
    ASSERT_TRUE(ink.has_value()) << "no text at y " << y;
    EXPECT_GT(ink->top, y) << "ink above the ascender line at y " << y;
    // Rows y to y + ascent - 1 lie above the baseline, so an ascent of 70 at y 230 would put the
    // last ink row at 299. The 2 pixels of slack absorb rounding and letter overshoot.
    EXPECT_NEAR(ink->bottom, y + ascent(font_size, bold) - 1, 2) << "baseline of text at y " << y;
}

}  // namespace

TEST(SizeGuide, HeightAndTipsLineForEachRatioCount) {
    struct Case {
        int n;
        int tip_y;
        int h;
    };
    // The tips line stays at 900 until the cards push it down: tip_y = max(900, 465 + 235 * (n -
    // 1) + 280). The height is max(1360, tip_y + 420). For n = 2 that gives 980 and 1400, and for
    // n = 1 the card formula yields only 745, so both minimums hold.
    const std::vector<Case> cases = {{0, 900, 1360},  {1, 900, 1360},  {2, 980, 1400},
                                     {3, 1215, 1635}, {4, 1450, 1870}, {5, 1685, 2105},
                                     {6, 1920, 2340}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        // Rendered directly and not through guide(), because the band count and format have to be
        // read from the VImage before Sheet converts it to a QImage.
        const vips::VImage img = render_size_guide_image("Title", first_keys(c.n), "", "full");
        EXPECT_EQ(img.bands(), 3);
        EXPECT_EQ(img.format(), VIPS_FORMAT_UCHAR);
        const Sheet s(img);
        ASSERT_EQ(s.width(), 1800);
        ASSERT_EQ(s.height(), c.h);
        expect_probes(s, {{150, c.tip_y - 1, kRule},
                          {900, c.tip_y, kRule},
                          {1650, c.tip_y + 1, kRule},
                          {900, c.tip_y - 2, kBackground},
                          {900, c.tip_y + 2, kBackground},
                          {149, c.tip_y, kBackground},
                          {1651, c.tip_y, kBackground},
                          // bottom edges of the two borders follow the height
                          {900, c.h - 64, kRule},
                          {900, c.h - 67, kRule},
                          {900, c.h - 68, kBackground},
                          {900, c.h - 86, kAccent},
                          {900, c.h - 88, kAccent},
                          {900, c.h - 89, kBackground}});
        // The last card ends 70 pixels above the tips line once it has moved down.
        if (c.n >= 2) {
            // Cards repeat every 235 rows from y 465, and their last outline row is 210 below
            // their first. For n = 3 this is 465 + 470 + 210 = 1145, 70 above the tips line at
            // 1215.
            const int last_bottom = 465 + 235 * (c.n - 1) + 210;
            EXPECT_EQ(c.tip_y - last_bottom, 70);
            expect_probes(s,
                          {{900, last_bottom, kCardOutline}, {900, last_bottom + 1, kBackground}});
        }
    }
}

TEST(SizeGuide, BordersDividerCardsAndBadges) {
    const Sheet s = guide("Title", kAllKeys, "Shop");
    ASSERT_EQ(s.height(), 2340);
    // Both borders are pinned on each side of their edges: the outer one is four pixels wide
    // (64..67) and the accent one three (86..88). On the right they end at 1800 - 64 = 1736 and
    // 1800 - 86 = 1714, both inclusive.
    expect_probes(s, {
                         {20, 20, kBackground},
                         {63, 300, kBackground},
                         {64, 300, kRule},
                         {67, 300, kRule},
                         {68, 300, kBackground},
                         {85, 300, kBackground},
                         {86, 300, kAccent},
                         {88, 300, kAccent},
                         {89, 300, kBackground},
                         {1711, 300, kBackground},
                         {1712, 300, kAccent},
                         {1714, 300, kAccent},
                         {1715, 300, kBackground},
                         {1732, 300, kBackground},
                         {1733, 300, kRule},
                         {1736, 300, kRule},
                         {1737, 300, kBackground},
                         {900, 64, kRule},
                         {900, 67, kRule},
                         {900, 86, kAccent},
                         {900, 88, kAccent},
                         // divider: three rows centred on 410, x 150..1650
                         {150, 409, kRule},
                         {900, 410, kRule},
                         {1650, 411, kRule},
                         {900, 408, kBackground},
                         {900, 412, kBackground},
                         {149, 410, kBackground},
                         {1651, 410, kBackground},
                     });
    for (int k = 0; k < 6; ++k) {
        const int y = 465 + 235 * k;
        SCOPED_TRACE("card at y " + std::to_string(y));
        // Horizontal edges are probed at mid-width and vertical ones near mid-height, away from
        // the rounded corners. The badge probes also keep clear of its word, which starts at x 222
        // and 76 rows below the card's top.
        expect_probes(s, {
                             // outline of width 2 inside the card's rectangle
                             {900, y - 1, kBackground},
                             {900, y, kCardOutline},
                             {900, y + 1, kCardOutline},
                             {900, y + 2, kWhite},
                             {900, y + 208, kWhite},
                             {900, y + 209, kCardOutline},
                             {900, y + 210, kCardOutline},
                             {900, y + 211, kBackground},
                             {149, y + 105, kBackground},
                             {150, y + 105, kCardOutline},
                             {151, y + 105, kCardOutline},
                             {152, y + 105, kWhite},
                             {1648, y + 105, kWhite},
                             {1650, y + 105, kCardOutline},
                             {1651, y + 105, kBackground},
                             // badge (185, y+36)..(365, y+174), no outline
                             {186, y + 100, kBadgeFill},
                             {184, y + 100, kWhite},
                             {364, y + 100, kBadgeFill},
                             {366, y + 100, kWhite},
                             {275, y + 36, kBadgeFill},
                             {275, y + 35, kWhite},
                             {275, y + 174, kBadgeFill},
                             {275, y + 175, kWhite},
                         });
        // Rounded corners: the rectangle's corner pixels stay background / card white.
        EXPECT_TRUE(sheet_probe::near(s.at(151, y + 1), kBackground, 8))
            << sheet_probe::str(s.at(151, y + 1));
        // A tolerance of 8 allows slight edge blending yet still detects a square corner, since
        // the badge fill is 23 away from white in red.
        EXPECT_TRUE(sheet_probe::near(s.at(186, y + 37), kWhite, 8))
            << sheet_probe::str(s.at(186, y + 37));
    }
}

TEST(SizeGuide, TextsSitOnTheirAscenderLines) {
    const Sheet s = guide("Title", {"2x3"}, "Shop");
    expect_text_on_baseline(s, 150, 170, 229, 32, true, kBackground);        // eyebrow
    expect_text_on_baseline(s, 150, 230, 334, 74, true, kBackground);        // heading
    expect_text_on_baseline(s, 150, 335, 405, 38, false, kBackground);       // "Artwork: Title"
    // The band ends at 465 + 103, one row before the frame sizes begin. It runs past the card's
    // right edge, which is harmless: page background and card outline are both within 60 of white.
    expect_text_on_baseline(s, 405, 465 + 38, 465 + 103, 44, true, kWhite);  // "2:3 Ratio"

    // The badge word starts at x 222, not centred in the badge.
    const auto badge = s.ink(190, 465 + 76, 360, 465 + 170, kBadgeFill);
    ASSERT_TRUE(badge.has_value());
    // The scan begins at x 190, so a word placed too far left is still found and fails here. The
    // upper limit of 230 leaves room for the blank space before the first letter.
    EXPECT_GE(badge->left, 222);
    EXPECT_LE(badge->left, 230);
    EXPECT_NEAR(badge->bottom, 465 + 76 + ascent(44, true) - 1, 2);

    // Frame sizes, tips heading, three tips and the "Prepared by" line are all drawn.
    for (const int y : {465 + 104, 900 + 40, 900 + 104, 900 + 158, 900 + 212}) {
        EXPECT_TRUE(s.ink(150, y, 1650, y + 40, y < 900 ? kWhite : kBackground).has_value())
            << "no text at y " << y;
    }
    const auto prepared = s.ink(150, 1360 - 145, 1650, 1360 - 100, kBackground);
    ASSERT_TRUE(prepared.has_value());
    // Ink only shows that something differs from the background. Counting near-accent pixels
    // inside its bounds also ties the line to the accent colour.
    EXPECT_GT(
        s.count(prepared->left, prepared->top, prepared->right, prepared->bottom, kAccent, 12),
        100);
}

TEST(SizeGuide, BlankShopNameDrawsNoPreparedByLine) {
    // One key gives the minimum height of 1360 and six give 2340, so the line's position is
    // checked both on the shortest sheet and on one that has grown.
    for (const int n : {1, 6}) {
        // The name mixes ASCII blanks with U+3000, the ideographic space, so stripping ASCII
        // whitespace alone would leave a character behind.
        const Sheet blank = guide("Title", first_keys(n), " \t\u3000 ");
        const Sheet none = guide("Title", first_keys(n), "");
        const int h = blank.height();
        // The strip lies just inside the accent border, whose sides are at x 86..88 and 1712..1714
        // and whose bottom edge starts at h - 88.
        EXPECT_FALSE(blank.ink(90, h - 145, 1710, h - 90, kBackground).has_value());
        EXPECT_EQ(blank.image(), none.image());
        // Shows that a real name does put ink in this strip, without which the empty result above
        // would prove nothing.
        EXPECT_TRUE(
            guide("Title", first_keys(n), "Shop").ink(90, h - 145, 1710, h - 90, kBackground));
    }
}

// Sheets that must come out pixel-identical: character cuts count code points, shop
// names are stripped, unknown keys vanish and odd scale keys read as "full".
TEST(SizeGuide, EquivalentInputsDrawTheSameSheet) {
    ASSERT_EQ(kLatin60.size(), 60u);
    // Each of these characters takes three bytes in UTF-8. A cut at 46 bytes would keep 15
    // characters and a stray byte, whereas 46 characters need 138 bytes.
    auto cjk = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += "\u5C71";
        }
        return out;
    };
    // Each row varies one input and leaves the rest equal. Keys match case-sensitively, so "2X3"
    // is dropped like "bogus" and the empty key; had any of them been kept, the extra card would
    // raise the sheet from 1360 to at least 1400 rows.
    const std::vector<EquivalentInputs> cases = {
        {"title cut at 46", kLatin60, "", {"2x3"}, "full", latin(46), "", {"2x3"}, "full"},
        {"CJK title cut at 46 characters", cjk(60), "", {}, "full", cjk(46), "", {}, "full"},
        {"shop cut at 48", "T", kLatin60, {}, "full", "T", latin(48), {}, "full"},
        {"shop stripped", "T", "  Paper Goods \t", {}, "full", "T", "Paper Goods", {}, "full"},
        {"unknown keys skipped",
         "T",
         "",
         {"bogus", "2x3", "", "2X3"},
         "full",
         "T",
         "",
         {"2x3"},
         "full"},
        {"unknown scale is full",
         "T",
         "",
         {"2x3", "iso"},
         "poster",
         "T",
         "",
         {"2x3", "iso"},
         "full"},
    };
    for (const EquivalentInputs& c : cases) {
        SCOPED_TRACE(c.what);
        const Sheet a = guide(c.title_a, c.keys_a, c.shop_a, c.scale_a);
        const Sheet b = guide(c.title_b, c.keys_b, c.shop_b, c.scale_b);
        EXPECT_EQ(a.image(), b.image());
    }
    // ... while the last character kept does show.
    EXPECT_NE(guide(latin(46), {}).image(), guide(latin(45), {}).image());
    // With the equal pairs above, this fixes the limits at exactly 46 and 48. It relies on the
    // 46th and 48th characters of kLatin60 being letters ("P" and "R"); a trailing space might
    // leave no visible difference.
    EXPECT_NE(guide("T", {}, latin(48)).image(), guide("T", {}, latin(47)).image());
}

TEST(SizeGuide, RepeatedKeyDrawsItsCardTwice) {
    const Sheet s = guide("Title", {"2x3", "2x3"});
    ASSERT_EQ(s.height(), 1400);
    // Width 1501 and height 211 cover the inclusive card rectangle x 150..1650, y 465..675. The
    // second copy starts one card step lower, at 465 + 235 = 700.
    const QImage first = s.image().copy(150, 465, 1501, 211);
    const QImage second = s.image().copy(150, 700, 1501, 211);
    EXPECT_EQ(first, second);
    // Two blank cards would also compare equal, so the second one must hold its ratio text.
    EXPECT_TRUE(s.ink(405, 700 + 38, 1640, 700 + 100, kWhite).has_value());
}

TEST(SizeGuide, ScaleChangesOnlyTheFrameSizeLines) {
    const Sheet full = guide("Title", {"2x3", "3x4"}, "", "full");
    const Sheet medium = guide("Title", {"2x3", "3x4"}, "", "medium");
    const Sheet native = guide("Title", {"2x3", "3x4"}, "", "native");
    const auto rows = sheet_probe::differing_rows(full, medium);
    ASSERT_TRUE(rows.has_value());
    // Frame sizes start 104 rows below a card's top, and the cards start at 465 and 700.
    // Differences must therefore fall within rows 569..860, leaving the header above and the tips
    // below unchanged.
    EXPECT_GE(rows->first, 465 + 104);
    EXPECT_LE(rows->second, 700 + 160);
    EXPECT_NE(medium.image(), native.image());
}

TEST(SizeGuide, DrawnWithTheDefaultFontWhenNoCandidateExists) {
    // The random suffix keeps test processes running at the same time from sharing, and then
    // deleting, one folder.
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() /
        ("vantoline-nofonts-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(empty);
    // The folder setting persists beyond this call, so the sheet is drawn between setting and
    // clearing it. Both cleanup steps come before the assertions because a failed ASSERT returns
    // at once and would leave the empty folder in force for later tests.
    vantoline_core::set_fonts_folder(empty);
    const Sheet s = guide("Title", {"2x3"}, "Shop");
    vantoline_core::set_fonts_folder(std::nullopt);
    std::filesystem::remove_all(empty);

    ASSERT_EQ(s.height(), 1360);
    // Small default-font text is still there, and far shorter than the 74-pixel heading.
    const auto heading = s.ink(150, 230, 1650, 334, kBackground);
    ASSERT_TRUE(heading.has_value());
    EXPECT_LT(heading->bottom - heading->top, 40);
    EXPECT_TRUE(s.ink(150, 1360 - 145, 1650, 1360 - 100, kBackground).has_value());
}

// The export draws its sheets on a worker thread.
TEST(SizeGuide, WorkerThreadDrawsTheSameSheet) {
    const std::vector<std::string> keys = {"2x3", "iso"};
    // Capturing `keys` by reference works because the helper joins its thread before returning.
    const QImage on_worker = sheet_probe::drawn_on_worker_thread(
        [&] { return render_size_guide_image("\u5C71\u6C34 Title", keys, "Shop", "medium"); });
    EXPECT_EQ(on_worker, guide("\u5C71\u6C34 Title", keys, "Shop", "medium").image());
}
