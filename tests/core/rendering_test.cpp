// Crop geometry, colour normalisation and ratio rendering.
#include <gtest/gtest.h>
#include <QBuffer>
#include <QImage>
#include <vips/vips8>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/rendering.h"
#include "support/image_fixtures.h"

namespace vantoline_core {
namespace {

using namespace fixtures;
using vips::VImage;

// Adding the colour vector to a black image adds one constant per band and promotes the result to
// a floating-point format, hence the cast back to 8 bits. The length of the colour sets the number
// of bands: three values give RGB, four give RGBA with the last as alpha.
VImage solid(int w, int h, std::vector<double> colour) {
    const int bands = static_cast<int>(colour.size());
    return (VImage::black(w, h, VImage::option()->set("bands", bands)) + colour)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Returns one value per band, so comparing with an expected vector checks the band count too.
// Rounding turns the doubles of getpoint into exact integers.
std::vector<int> pixel(const VImage& img, int x, int y) {
    std::vector<int> out;
    for (const double v : img.getpoint(x, y)) {
        out.push_back(static_cast<int>(std::lround(v)));
    }
    return out;
}

std::vector<std::uint8_t> profile_of(const VImage& img) {
    // Asking for a blob that isn't attached raises an error in libvips, so the type is looked up
    // first and a missing profile becomes an empty vector.
    if (img.get_typeof(VIPS_META_ICC_NAME) == 0) {
        return {};
    }
    size_t length = 0;
    const auto* data = static_cast<const std::uint8_t*>(img.get_blob(VIPS_META_ICC_NAME, &length));
    // The blob belongs to the image; copying it lets the result outlive the image.
    return {data, data + length};
}

// Three clearly different channel values, so swapped or repeated bands would show up in a
// comparison.
const Rgb kMatte{12, 200, 90};
const Rgb kWhite{255, 255, 255};

// The offsets run from -1 (left or top edge) through 0 (centred) to 1 (right or bottom edge).
RatioFraming crop_framing(double ox = 0.0, double oy = 0.0) {
    RatioFraming f;
    f.mode = "crop";
    f.offset_x = ox;
    f.offset_y = oy;
    return f;
}

// Offsets are left at their defaults: in the matte cases below the image is placed by centring
// alone.
RatioFraming matte_framing(int percent) {
    RatioFraming f;
    f.mode = "matte";
    f.matte_percent = percent;
    return f;
}

// ---------------------------------------------------------------- crop geometry

struct BoxCase {
    // The tables fill this struct by position, so the order of the fields matters.
    int src_w, src_h, target_w, target_h;
    double ox, oy;
    CropBox expected;
};

class CropBoxCases : public ::testing::TestWithParam<BoxCase> {};

TEST_P(CropBoxCases, GivesTheExpectedBox) {
    const BoxCase c = GetParam();
    EXPECT_EQ(compute_crop_box(c.src_w, c.src_h, c.target_w, c.target_h, c.ox, c.oy), c.expected);
}

// Only the axis with slack reacts to its offset, and offsets beyond 1 act as 1. Example: 3000 x
// 2000 at 1:1 cuts a 2000 wide window, leaving 1000 columns of slack. Offset 0.5 puts the left
// edge at 1000 * (1 + 0.5) / 2 = 750 and the right edge at 2750. Right and bottom are exclusive.
INSTANTIATE_TEST_SUITE_P(
    Examples, CropBoxCases,
    ::testing::Values(
        // Square at 2:3 portrait: 666.67 rounds to 667, the centred edge 166.5 to 166.
        BoxCase{1000, 1000, 7200, 10800, 0.0, 0.0, {166, 0, 833, 1000}},
        BoxCase{1000, 1000, 7200, 10800, 1.0, 0.0, {333, 0, 1000, 1000}},
        BoxCase{1000, 1000, 7200, 10800, -1.0, 0.0, {0, 0, 667, 1000}},
        BoxCase{1000, 1000, 7200, 10800, 5.0, 0.0, {333, 0, 1000, 1000}},
        BoxCase{1000, 1000, 7200, 10800, -7.5, 0.0, {0, 0, 667, 1000}},
        BoxCase{1000, 1000, 7200, 10800, 0.0, 1.0, {166, 0, 833, 1000}},
        BoxCase{1000, 1000, 7200, 10800, 0.0, -1.0, {166, 0, 833, 1000}},
        BoxCase{1001, 1000, 1, 1, 0.0, 0.0, {0, 0, 1000, 1000}},
        BoxCase{4000, 3000, 10800, 7200, 0.0, 0.0, {0, 166, 4000, 2833}},
        BoxCase{4000, 3000, 10800, 7200, 0.0, 1.0, {0, 333, 4000, 3000}},
        BoxCase{4000, 3000, 10800, 7200, 1.0, -1.0, {0, 0, 4000, 2667}},
        BoxCase{3000, 2000, 1, 1, 0.5, 0.0, {750, 0, 2750, 2000}},
        BoxCase{2000, 3000, 2, 3, 0.0, 0.0, {0, 0, 2000, 3000}},
        BoxCase{2000, 3000, 2, 3, 1.0, -1.0, {0, 0, 2000, 3000}},
        BoxCase{2000, 3000, 2, 3, -1.0, 1.0, {0, 0, 2000, 3000}},
        BoxCase{7200, 10800, 7200, 10800, 0.3, 0.3, {0, 0, 7200, 10800}},
        // Extreme shapes: the crop never shrinks below one pixel.
        BoxCase{1, 10000, 100, 1, 0.0, 0.0, {0, 5000, 1, 5001}},
        BoxCase{10000, 1, 1, 100, -1.0, 0.0, {0, 0, 1, 1}},
        BoxCase{16, 16, 1, 1, 0.0, 0.0, {0, 0, 16, 16}}));

TEST(CropBox, StaysInsideTheSourceWithTheTargetShape) {
    const int sizes[] = {16, 17, 31, 333, 1000, 1001, 4999};
    // Portrait, landscape, square and uneven ratios, so that both the width and the height get to
    // be the side that is cut.
    const std::pair<int, int> targets[] = {{7200, 10800}, {10800, 7200}, {11, 14},
                                           {4961, 7016},  {1, 1},        {427, 640}};
    const double offsets[] = {-1.0, -0.37, 0.0, 0.5, 1.0};
    for (const int w : sizes) {
        for (const int h : sizes) {
            for (const auto& [tw, th] : targets) {
                for (const double o : offsets) {
                    // The vertical offset is the negative of the horizontal one, so the two axes
                    // are pushed to opposite ends in the same run.
                    const CropBox b = compute_crop_box(w, h, tw, th, o, -o);
                    ASSERT_GE(b.left, 0);
                    ASSERT_GE(b.top, 0);
                    ASSERT_LE(b.right, w);
                    ASSERT_LE(b.bottom, h);
                    ASSERT_GE(b.right - b.left, 1);
                    ASSERT_GE(b.bottom - b.top, 1);
                    // One full side, the other within a pixel of the target's ratio.
                    const int cw = b.right - b.left;
                    const int ch = b.bottom - b.top;
                    ASSERT_TRUE(cw == w || ch == h);
                    // The expected length of the cut side follows from the full one: 1000 wide at
                    // 11:14 asks for 1272.7 rows. Rounding to a whole pixel stays within the
                    // tolerance of 1.0.
                    if (cw == w) {
                        ASSERT_LE(std::abs(ch - static_cast<double>(w) * th / tw), 1.0);
                    } else {
                        ASSERT_LE(std::abs(cw - static_cast<double>(h) * tw / th), 1.0);
                    }
                }
            }
        }
    }
}

TEST(ResampleToFit, WholeImageInsideTheBoxEnlargedWhenSmaller) {
    struct Case {
        int src_w, src_h, box_w, box_h;
        int out_w, out_h;
    };
    const Case cases[] = {
        {540, 720, 930, 1330, 930, 1240},  // enlarged until the width fills the box
        {93, 133, 930, 1330, 930, 1330},   // exactly the box's shape, ten times larger
        {720, 540, 930, 1330, 930, 698},   // 697.5 rounds to the even neighbour
        {4, 3, 6, 6, 6, 4},                // 4.5 rounds to the even neighbour
        {2000, 1000, 500, 500, 500, 250},  // reduced
        {1, 1000, 100, 100, 1, 100},       // a side never shrinks to nothing
    };
    // Only the dimensions are checked, so a flat colour is enough as the source.
    for (const Case& c : cases) {
        const VImage out = _resample_to_fit(solid(c.src_w, c.src_h, {10, 20, 30}), c.box_w, c.box_h,
                                            ResampleFilter::Lanczos3);
        EXPECT_EQ(out.width(), c.out_w) << c.src_w << "x" << c.src_h;
        EXPECT_EQ(out.height(), c.out_h) << c.src_w << "x" << c.src_h;
    }
}

// ---------------------------------------------------------------- matte geometry

struct MatteCase {
    // The percentage is taken from each side of the target separately and applies to both of its
    // ends.
    int src_w, src_h, target_w, target_h, percent;
    // Top-left corner and size of the pasted image within the target, in pixels.
    int paste_x, paste_y, new_w, new_h;
};

class MatteCases : public ::testing::TestWithParam<MatteCase> {};

// The source is one flat colour, so the pasted rectangle can be read off the pixels
// just inside and outside each of its edges (only those tiles are ever computed).
TEST_P(MatteCases, PastesTheFittedSourceAtTheExpectedPlace) {
    // A flat source stays flat when resampled, so even the outermost pasted pixels must equal the
    // source colour exactly, without a blended rim.
    const MatteCase c = GetParam();
    const std::vector<int> inside{200, 40, 10};
    const std::vector<int> matte{kMatte.r, kMatte.g, kMatte.b};
    const VImage out = render_ratio_image(solid(c.src_w, c.src_h, {200, 40, 10}), c.target_w,
                                          c.target_h, matte_framing(c.percent), kMatte);
    ASSERT_EQ(out.width(), c.target_w);
    ASSERT_EQ(out.height(), c.target_h);
    ASSERT_EQ(out.bands(), 3);
    const int x0 = c.paste_x;
    const int y0 = c.paste_y;
    // Last column inside the image, hence the -1: 576 + 6048 - 1 = 6623 in the first case, where
    // column 6624 is already matte.
    const int x1 = c.paste_x + c.new_w - 1;
    const int y1 = c.paste_y + c.new_h - 1;
    const int mx = (x0 + x1) / 2;
    const int my = (y0 + y1) / 2;
    // Four corners and the centre. Together with the matte probes below, a shift or size error of
    // a single pixel on either axis is noticed.
    for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y1}, std::pair{x0, y1},
                               std::pair{x1, y0}, std::pair{mx, my}}) {
        EXPECT_EQ(pixel(out, x, y), inside) << x << "," << y;
    }
    // A side that fills the target has no matte next to it, so each outside probe is made only
    // where such a pixel exists. With 3 x 2 in 11 x 14, for instance, only the rows above and
    // below are probed.
    if (x0 > 0) {
        EXPECT_EQ(pixel(out, x0 - 1, my), matte);
    }
    if (x1 + 1 < c.target_w) {
        EXPECT_EQ(pixel(out, x1 + 1, my), matte);
    }
    if (y0 > 0) {
        EXPECT_EQ(pixel(out, mx, y0 - 1), matte);
    }
    if (y1 + 1 < c.target_h) {
        EXPECT_EQ(pixel(out, mx, y1 + 1), matte);
    }
}

// How the last case comes about: 25 % of 40 x 61 pads 10 columns and about 15 rows, leaving a box
// some 20 wide and 31 high. The 17 x 17 source grows to 20 x 20, and the 41 spare rows split into
// 20 above and 21 below.
INSTANTIATE_TEST_SUITE_P(Examples, MatteCases,
                         ::testing::Values(
                             // 8 %: pads 576 x 864, the source enlarged by 1.12 to 6048 x 8064.
                             MatteCase{5400, 7200, 7200, 10800, 8, 576, 1368, 6048, 8064},
                             // 40 % acts as 25 %, -5 % as 0 %.
                             MatteCase{1000, 1000, 7200, 10800, 40, 1800, 3600, 3600, 3600},
                             MatteCase{1000, 1000, 7200, 10800, -5, 0, 1800, 7200, 7200},
                             // Odd leftover rows go to the bottom: three above, four below.
                             MatteCase{3, 2, 11, 14, 0, 0, 3, 11, 7},
                             MatteCase{2, 3, 14, 11, 0, 3, 0, 7, 11},
                             MatteCase{17, 17, 40, 61, 25, 10, 20, 20, 20}));

TEST(Matte, SmallSourceRowsAreExact) {
    const VImage out = render_ratio_image(solid(3, 2, {0, 0, 0}), 11, 14, matte_framing(0), kWhite);
    // Computes the full image, so each row is checked here and not just probes near the edges.
    const auto px = pixels_of(out);
    ASSERT_EQ(px.size(), 11u * 14u * 3u);
    for (int y = 0; y < 14; ++y) {
        // 3 x 2 scaled by 11 / 3 is 11 x 7.33, rounded to seven rows. Of the seven left over,
        // three go above, so the image covers rows 3 to 9.
        const bool image_row = y >= 3 && y < 10;
        for (int x = 0; x < 11; ++x) {
            // Only the red band is compared; image and matte differ in it by the full range.
            EXPECT_EQ(px[(static_cast<size_t>(y) * 11 + x) * 3], image_row ? 0 : 255)
                << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------- alpha

// 40 x 30 RGBA: left half fully transparent red, right half opaque blue; one
// half-transparent column of blue at x = 20.
VImage half_transparent() {
    // The transparent pixels hold pure red on purpose: if their hidden colour leaked into a
    // flattened result, it could not be taken for the matte or for blue.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (x < 20) {
                px.insert(px.end(), {255, 0, 0, 0});
            } else if (x == 20) {
                px.insert(px.end(), {0, 0, 255, 128});
            } else {
                px.insert(px.end(), {0, 0, 255, 255});
            }
        }
    }
    return image_from(px, 40, 30, 4);
}

// The same crop is rendered with and without the flag. Kept alpha leaves all four bands as they
// were, including the colour under fully transparent pixels; otherwise the matte colour shows
// through.
TEST(Alpha, CropKeepsTransparencyOnlyWhenAsked) {
    const VImage src = half_transparent();
    // 40 x 30 at 4:3 is the whole source at its own size: no resampling.
    const VImage kept = render_ratio_image(src, 40, 30, crop_framing(), kMatte, true);
    ASSERT_EQ(kept.bands(), 4);
    EXPECT_EQ(pixel(kept, 5, 5), (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ(pixel(kept, 20, 5), (std::vector<int>{0, 0, 255, 128}));
    EXPECT_EQ(pixel(kept, 30, 5), (std::vector<int>{0, 0, 255, 255}));

    // With the flag off the result has three bands, and what was clear becomes the matte colour.
    const VImage flat = render_ratio_image(src, 40, 30, crop_framing(), kMatte, false);
    ASSERT_EQ(flat.bands(), 3);
    EXPECT_EQ(pixel(flat, 5, 5), (std::vector<int>{kMatte.r, kMatte.g, kMatte.b}));
    EXPECT_EQ(pixel(flat, 30, 5), (std::vector<int>{0, 0, 255}));
    // Half transparent: a blend of blue and the matte colour.
    const auto blend = pixel(flat, 20, 5);
    // Alpha 128 weighs blue by 128/255 and the matte by 127/255, giving about (6, 99.6, 172.8).
    // The tolerance of one level allows for either rounding.
    EXPECT_NEAR(blend[0], kMatte.r * 127 / 255.0, 1.0);
    EXPECT_NEAR(blend[1], kMatte.g * 127 / 255.0, 1.0);
    EXPECT_NEAR(blend[2], (255 * 128 + kMatte.b * 127) / 255.0, 1.0);

    // Resampled, alpha still survives.
    const VImage big = render_ratio_image(src, 81, 60, crop_framing(), kMatte, true);
    // Enlarged about twice, columns 2 and 78 come from near source columns 1 and 38, far enough
    // from the alpha edge at 20 for the filter not to mix the two halves.
    ASSERT_EQ(big.bands(), 4);
    EXPECT_EQ(pixel(big, 2, 30)[3], 0);
    EXPECT_EQ(pixel(big, 78, 30)[3], 255);
}

// The flag is passed as true throughout, so the three bands come from the mode alone.
TEST(Alpha, MatteAndUnknownModesNeverKeepIt) {
    const VImage src = half_transparent();
    const VImage matte = render_ratio_image(src, 60, 60, matte_framing(0), kMatte, true);
    ASSERT_EQ(matte.bands(), 3);
    // The source (fitted to 60 x 45 at y = 7) shows the matte where it was clear.
    EXPECT_EQ(pixel(matte, 3, 30), (std::vector<int>{kMatte.r, kMatte.g, kMatte.b}));
    EXPECT_EQ(pixel(matte, 55, 30), (std::vector<int>{0, 0, 255}));

    // A mode that is neither crop nor matte is framed like a crop, offset included, but flattened
    // like a matte.
    RatioFraming other = crop_framing(1.0);
    other.mode = "stretch";
    const VImage as_crop = render_ratio_image(src, 30, 30, other, kMatte, true);
    ASSERT_EQ(as_crop.bands(), 3);
    // Rendered as the right-hand 30 x 30 crop.
    EXPECT_EQ(pixel(as_crop, 29, 0), (std::vector<int>{0, 0, 255}));
    // The window starts at source column 10, which is transparent, so its left edge shows the
    // matte colour.
    EXPECT_EQ(pixel(as_crop, 0, 0), (std::vector<int>{kMatte.r, kMatte.g, kMatte.b}));
}

// Two-band input must be widened to RGB without taking the alpha band for a colour.
TEST(Alpha, GreyWithAlphaIsFlattenedToRgb) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 16 * 16; ++i) {
        // Alpha alternates from pixel to pixel: (0, 0) is clear and (1, 0) is opaque.
        px.insert(px.end(), {100, static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 255)});
    }
    const VImage la = image_from(px, 16, 16, 2, VIPS_INTERPRETATION_B_W);
    const VImage flat = _prepare_rgb_or_rgba(la, kMatte, false);
    ASSERT_EQ(flat.bands(), 3);
    EXPECT_EQ(pixel(flat, 0, 0), (std::vector<int>{kMatte.r, kMatte.g, kMatte.b}));
    EXPECT_EQ(pixel(flat, 1, 0), (std::vector<int>{100, 100, 100}));
    const VImage kept = _prepare_rgb_or_rgba(la, kMatte, true);
    ASSERT_EQ(kept.bands(), 4);
    EXPECT_EQ(pixel(kept, 0, 0), (std::vector<int>{100, 100, 100, 0}));
}

// A real palette PNG with a transparent palette entry, as Qt writes it.
TEST(Alpha, PalettePngWithTransparentColour) {
    QImage indexed(24, 16, QImage::Format_Indexed8);
    // Entry 0 is transparent black and entry 1 opaque. If the palette's transparency were lost,
    // the left half would come out black and not in the matte colour.
    indexed.setColorTable({qRgba(0, 0, 0, 0), qRgba(250, 20, 30, 255)});
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            indexed.setPixel(x, y, x < 12 ? 0 : 1);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(indexed.save(&buffer, "PNG"));
    // Guards the index read on the next line.
    ASSERT_GT(bytes.size(), 26);
    // Byte 25 of a PNG is the colour type in its header: 8 bytes of signature, 8 of chunk length
    // and name, 8 of width and height, 1 of bit depth. Type 3 means palette, so the test can't
    // pass on a file that Qt wrote in another form.
    ASSERT_EQ(bytes[25], 3) << "fixture is not a palette PNG";

    // libvips reads from this memory without copying it, and decodes late, so the byte array must
    // stay alive and unchanged until the last pixel is read.
    const VImage src = VImage::new_from_buffer(bytes.constData(), bytes.size(), "");
    const VImage flat = render_ratio_image(src, 24, 16, crop_framing(), kMatte, false);
    ASSERT_EQ(flat.bands(), 3);
    EXPECT_EQ(pixel(flat, 2, 2), (std::vector<int>{kMatte.r, kMatte.g, kMatte.b}));
    EXPECT_EQ(pixel(flat, 20, 2), (std::vector<int>{250, 20, 30}));

    const VImage kept = render_ratio_image(src, 24, 16, crop_framing(), kMatte, true);
    ASSERT_EQ(kept.bands(), 4);
    EXPECT_EQ(pixel(kept, 2, 2)[3], 0);
    EXPECT_EQ(pixel(kept, 20, 2), (std::vector<int>{250, 20, 30, 255}));
}

// ---------------------------------------------------------------- orientation

// A JPEG stored 60 x 40 (landscape) with EXIF orientation 6: shown upright it is
// 40 x 60, and the stored top-left quadrant ends at the top right.
std::string rotated_jpeg() {
    // One colour per quadrant, so any turn or mirroring changes which colour sits in a given
    // corner.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) {
            const bool left = x < 30;
            const bool top = y < 20;
            if (left && top) {
                px.insert(px.end(), {230, 20, 20});
            } else if (top) {
                px.insert(px.end(), {20, 230, 20});
            } else if (left) {
                px.insert(px.end(), {20, 20, 230});
            } else {
                px.insert(px.end(), {230, 230, 20});
            }
        }
    }
    // Metadata is set on a copy, which has a header of its own.
    VImage img = image_from(px, 60, 40, 3).copy();
    img.set(VIPS_META_ORIENTATION, 6);
    void* buf = nullptr;
    size_t size = 0;
    img.write_to_buffer(".jpg", &buf, &size, VImage::option()->set("Q", 95));
    // The string takes a copy of the encoded bytes; the buffer was allocated by libvips for the
    // caller and has to be released with g_free.
    std::string out(static_cast<const char*>(buf), size);
    g_free(buf);
    return out;
}

// Preparing must both turn the pixels and drop the tag. With the tag left in place, rendering an
// already prepared image would turn it again.
TEST(Orientation, ExifSixIsFramedUprightAndNeverTurnedTwice) {
    const std::string jpeg = rotated_jpeg();
    // The image keeps reading from the string, which therefore stays in scope for the whole test.
    // Loading leaves the pixels as stored and only reports the tag.
    const VImage decoded = VImage::new_from_buffer(jpeg, "");
    ASSERT_EQ(decoded.width(), 60);
    ASSERT_EQ(decoded.get_int(VIPS_META_ORIENTATION), 6);

    const VImage prepared = _prepare_rgb_or_rgba(decoded, kWhite, false);
    ASSERT_EQ(prepared.width(), 40);
    ASSERT_EQ(prepared.height(), 60);
    EXPECT_EQ(prepared.get_typeof(VIPS_META_ORIENTATION), 0u);
    // Red was stored at the top left and belongs at the top right once upright. JPEG is lossy, so
    // the channels are compared with limits, not exact values.
    const auto top_right = pixel(prepared, 35, 5);
    EXPECT_GT(top_right[0], 200);
    EXPECT_LT(top_right[1], 60);

    // The caller's image still carries its tag and stored shape.
    EXPECT_EQ(decoded.get_int(VIPS_META_ORIENTATION), 6);
    EXPECT_EQ(decoded.width(), 60);

    // An already corrected copy gives the same pixels, in crop and matte.
    const VImage corrected = decoded.autorot();
    // Upright, 40 x 60 already has the 100 x 150 shape and the crop offset has nothing to move.
    // Framed in its stored 60 x 40 shape it would be cut to a window about 27 columns wide, so a
    // late turn would change the pixels.
    for (const RatioFraming& f : {crop_framing(0.4), matte_framing(10)}) {
        const auto a = pixels_of(render_ratio_image(decoded, 100, 150, f, kWhite));
        const auto b = pixels_of(render_ratio_image(corrected, 100, 150, f, kWhite));
        EXPECT_EQ(a, b) << f.mode;
        // Feeding the prepared image back in must make no difference: preparing twice equals
        // preparing once.
        const auto c = pixels_of(render_ratio_image(prepared, 100, 150, f, kWhite));
        EXPECT_EQ(a, c) << f.mode;
    }
}

// Every EXIF orientation: where the stored top-left pixel of a 4 x 2 image ends up.
TEST(Orientation, AllEightTagsTurnAndMirrorAsExifSays) {
    // All pixels are black except the top-left one, whose red band is 255. Finding it again shows
    // where the turn or mirroring moved that corner.
    std::vector<std::uint8_t> px(4 * 2 * 3, 0);
    px[0] = 255;
    const VImage stored = image_from(px, 4, 2, 3);
    struct Expect {
        int tag, w, h, x, y;
    };
    // Size and marker position together identify each tag: 1 and 5 both keep the marker at (0, 0),
    // but 5 swaps width and height.
    const Expect cases[] = {{1, 4, 2, 0, 0}, {2, 4, 2, 3, 0}, {3, 4, 2, 3, 1}, {4, 4, 2, 0, 1},
                            {5, 2, 4, 0, 0}, {6, 2, 4, 1, 0}, {7, 2, 4, 1, 3}, {8, 2, 4, 0, 3}};
    for (const Expect& e : cases) {
        // Each tag is set on a fresh copy, so one case can't affect the next.
        VImage tagged = stored.copy();
        tagged.set(VIPS_META_ORIENTATION, e.tag);
        const VImage out = _prepare_rgb_or_rgba(tagged, kWhite, false);
        ASSERT_EQ(out.width(), e.w) << e.tag;
        ASSERT_EQ(out.height(), e.h) << e.tag;
        EXPECT_EQ(out.get_typeof(VIPS_META_ORIENTATION), 0u) << e.tag;
        for (int y = 0; y < e.h; ++y) {
            for (int x = 0; x < e.w; ++x) {
                EXPECT_EQ(pixel(out, x, y)[0], (x == e.x && y == e.y) ? 255 : 0)
                    << "tag " << e.tag << " at " << x << "," << y;
            }
        }
    }
}

// Tag 1 calls for no turn, yet the tag is still removed from the result, while the caller's image
// keeps its own.
TEST(Orientation, TagOneLeavesPixelsAlone) {
    VImage img = solid(30, 20, {1, 2, 3}).copy();
    img.set(VIPS_META_ORIENTATION, 1);
    const VImage prepared = _prepare_rgb_or_rgba(img, kWhite, false);
    EXPECT_EQ(prepared.width(), 30);
    EXPECT_EQ(prepared.get_typeof(VIPS_META_ORIENTATION), 0u);
    EXPECT_EQ(img.get_int(VIPS_META_ORIENTATION), 1);
}

// ---------------------------------------------------------------- colour

TEST(Colour, IccProfileOfAnRgbSourceSurvivesRendering) {
    // Display-P3 values differ from sRGB ones for the same colour, so a silent conversion would
    // alter the numbers checked below.
    const auto p3 = builtin_profile("p3");
    const VImage src = with_profile(solid(50, 40, {120, 60, 30}), p3);
    for (const RatioFraming& f : {crop_framing(), matte_framing(8)}) {
        const VImage out = render_ratio_image(src, 90, 120, f, kWhite);
        EXPECT_EQ(profile_of(out), p3) << f.mode;
        // The pixel values are the profile's, not converted.
        EXPECT_EQ(pixel(out, 45, 60), (std::vector<int>{120, 60, 30})) << f.mode;
    }
}

// CMYK has four bands just like RGBA. Alpha is requested here to show that the fourth, black, is
// converted as ink and not kept as transparency.
TEST(Colour, CmykIsConvertedToSrgbThroughAProfile) {
    // C M Y K: paper white, full black, full cyan.
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 16 * 16; ++i) {
        // Columns 0 to 5 give 0, 6 to 11 give 1 and 12 to 15 give 2, so the probes at x = 2, 8 and
        // 14 each fall inside their own stripe.
        const int third = (i % 16) / 6;
        if (third == 0) {
            px.insert(px.end(), {0, 0, 0, 0});
        } else if (third == 1) {
            px.insert(px.end(), {0, 0, 0, 255});
        } else {
            px.insert(px.end(), {255, 0, 0, 0});
        }
    }
    const VImage cmyk = image_from(px, 16, 16, 4, VIPS_INTERPRETATION_CMYK);
    // Runs once without an embedded profile and once with one; both must end up as 8-bit RGB.
    for (const bool with_icc : {false, true}) {
        const VImage src = with_icc ? with_profile(cmyk, builtin_profile("cmyk")) : cmyk;
        const VImage out = _prepare_rgb_or_rgba(src, kMatte, true);
        ASSERT_EQ(out.bands(), 3) << "CMYK has no alpha";
        ASSERT_EQ(out.format(), VIPS_FORMAT_UCHAR);
        const auto white = pixel(out, 2, 2);
        const auto black = pixel(out, 8, 2);
        const auto cyan = pixel(out, 14, 2);
        // The exact result depends on the profile, so the limits are loose: white must average
        // above 230 per channel and black below 70.
        EXPECT_GT(white[0] + white[1] + white[2], 3 * 230);
        EXPECT_LT(black[0] + black[1] + black[2], 3 * 70);
        EXPECT_LT(cyan[0], 100);
        EXPECT_GT(cyan[2], 180);
        // Whatever profile is attached now describes RGB pixels.
        const auto icc = profile_of(out);
        if (!icc.empty()) {
            // Bytes 16 to 19 of an ICC header name the colour space of the data, padded with a
            // space. A CMYK profile left on RGB pixels would make viewers misread them.
            ASSERT_GT(icc.size(), 20u);
            EXPECT_EQ(std::string(icc.begin() + 16, icc.begin() + 20), "RGB ");
        }
    }
}

// What a colour-managed viewer shows of the pixel at (x, y): read through the print's
// own profile into sRGB.
std::vector<int> seen_as_srgb(const VImage& print, int x, int y) {
    // Cutting out the single pixel first keeps the conversion small; the pixel then sits at (0, 0)
    // of the result. The embedded option makes libvips take the image's own profile as the source.
    return pixel(print.extract_area(x, y, 1, 1)
                     .icc_transform("srgb", VImage::option()->set("embedded", true)),
                 0, 0);
}

std::vector<int> levels(const Rgb& c) {
    return {c.r, c.g, c.b};
}

// CIE 1976 colour difference of two sRGB colours; 1 is about the smallest difference
// an eye can tell. Eight bits per channel in a wider space cannot hit every sRGB code
// exactly: near a gamut edge one level there moves a weak channel here by several.
double colour_difference(const std::vector<int>& a, const std::vector<int>& b) {
    // The colour becomes a one-pixel sRGB image so that libvips does the conversion to Lab. The
    // difference is then the plain distance between the two Lab points.
    const auto lab = [](const std::vector<int>& c) {
        return solid(1, 1, {double(c[0]), double(c[1]), double(c[2])})
            .colourspace(VIPS_INTERPRETATION_LAB)
            .getpoint(0, 0);
    };
    const std::vector<double> la = lab(a);
    const std::vector<double> lb = lab(b);
    return std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) +
                     (la[2] - lb[2]) * (la[2] - lb[2]));
}

// A custom red, two swatches (the light cream and the dark charcoal) and a saturated
// green: the matte and the background that transparency is flattened onto must look
// like the chosen code in a Display-P3 print, where the raw code would not (the red's
// raw values read back as about (218, 0, 9)).
TEST(Colour, MatteAndBackgroundOfAWideGamutPrintShowTheChosenColour) {
    const auto p3 = builtin_profile("p3");
    const VImage opaque = with_profile(solid(40, 30, {120, 60, 30}), p3);
    // Left half transparent.
    const VImage clear = with_profile(
        solid(40, 30, {120, 60, 30})
            .bandjoin((VImage::xyz(40, 30)[0] < 20).ifthenelse(0, 255).cast(VIPS_FORMAT_UCHAR))
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
        p3);
    // The fourth colour is the saturated green used elsewhere as the matte.
    for (const Rgb& colour : {Rgb{200, 30, 30}, Rgb{250, 247, 242}, Rgb{24, 26, 27}, kMatte}) {
        SCOPED_TRACE(testing::PrintToString(levels(colour)));
        const VImage matte = render_ratio_image(opaque, 90, 120, matte_framing(10), colour);
        const VImage flat = render_ratio_image(clear, 40, 30, crop_framing(), colour, false);
        ASSERT_EQ(profile_of(matte), p3);
        ASSERT_EQ(profile_of(flat), p3);
        // Both probes show only the chosen colour: (2, 2) lies in the 9 x 12 pixel matte border,
        // (5, 15) in the transparent left half.
        for (const auto& seen : {seen_as_srgb(matte, 2, 2), seen_as_srgb(flat, 5, 15)}) {
            EXPECT_LT(colour_difference(seen, levels(colour)), 1.0) << testing::PrintToString(seen);
        }
        // The artwork's own numbers are not touched.
        EXPECT_EQ(pixel(matte, 45, 60), (std::vector<int>{120, 60, 30}));
    }
}

// Here the stored numbers must equal the colour code exactly, unlike the wide-gamut case, where
// only the visible result has to agree.
TEST(Colour, UntaggedAndSrgbPrintsTakeTheColourCodeAsItIs) {
    const VImage plain = solid(40, 30, {120, 60, 30});
    // Fully transparent, so flattening leaves nothing but the background colour, whichever pixel
    // is probed.
    const VImage clear = solid(40, 30, {120, 60, 30, 0});
    const auto srgb = builtin_profile("srgb");
    for (const bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "sRGB profile" : "no profile");
        const VImage opaque = tagged ? with_profile(plain, srgb) : plain;
        const VImage transparent = tagged ? with_profile(clear, srgb) : clear;
        for (const Rgb& colour : {Rgb{200, 30, 30}, kMatte}) {
            const VImage matte = render_ratio_image(opaque, 90, 120, matte_framing(10), colour);
            EXPECT_EQ(pixel(matte, 2, 2), levels(colour));
            const VImage flat = _prepare_rgb_or_rgba(transparent, colour, false);
            EXPECT_EQ(pixel(flat, 5, 15), levels(colour));
        }
    }
}

// Covers the inputs that need a change of band count, of depth, or of both at once.
TEST(Colour, GreyAndSixteenBitBecomeEightBitRgb) {
    const VImage grey =
        image_from(std::vector<std::uint8_t>(16 * 16, 77), 16, 16, 1, VIPS_INTERPRETATION_B_W);
    const VImage g = _prepare_rgb_or_rgba(grey, kWhite, false);
    ASSERT_EQ(g.bands(), 3);
    EXPECT_EQ(pixel(g, 3, 3), (std::vector<int>{77, 77, 77}));

    const VImage rgb16 =
        (VImage::black(16, 16, VImage::option()->set("bands", 4)) +
         std::vector<double>{65535, 32896, 0, 65535})
            .cast(VIPS_FORMAT_USHORT)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    const VImage c = _prepare_rgb_or_rgba(rgb16, kWhite, true);
    ASSERT_EQ(c.bands(), 4);
    ASSERT_EQ(c.format(), VIPS_FORMAT_UCHAR);
    // 32896 is 128 * 257, the 16-bit form of level 128. Clipping to 8 bits instead of scaling
    // would give 255 in that band.
    EXPECT_EQ(pixel(c, 3, 3), (std::vector<int>{255, 128, 0, 255}));

    const VImage grey16 =
        (VImage::black(16, 16) + 65535)
            .cast(VIPS_FORMAT_USHORT)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    // Goes through the whole rendering path, so depth and band changes have to work together with
    // enlarging.
    const VImage g16 = render_ratio_image(grey16, 20, 30, crop_framing(), kWhite);
    ASSERT_EQ(g16.bands(), 3);
    ASSERT_EQ(g16.format(), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(pixel(g16, 10, 15), (std::vector<int>{255, 255, 255}));
}

// ---------------------------------------------------------------- sizes

TEST(Render, SizeAlwaysExactOverOddSizesAndRatios) {
    // Single-pixel and very narrow shapes are where rounding could lose a row or column, or shrink
    // a side to nothing.
    const std::pair<int, int> sources[] = {{1, 1}, {3, 2}, {16, 16}, {17, 23}, {61, 7}, {99, 101}};
    const std::pair<int, int> targets[] = {{1, 1}, {7, 5}, {11, 14}, {13, 97}, {200, 3}, {64, 64}};
    for (const auto& [sw, sh] : sources) {
        // Half-transparent, so the number of bands also shows whether alpha was kept: four for a
        // crop, three for a matte.
        const VImage src = solid(sw, sh, {10, 20, 30, 128});
        for (const auto& [tw, th] : targets) {
            for (const RatioFraming& f : {crop_framing(0.3, -0.6), matte_framing(8)}) {
                for (const Resample r : {Resample::Lanczos, Resample::Bilinear}) {
                    const VImage out = render_ratio_image(src, tw, th, f, kMatte, true, r);
                    ASSERT_EQ(out.width(), tw);
                    ASSERT_EQ(out.height(), th);
                    ASSERT_EQ(out.bands(), f.mode == "crop" ? 4 : 3);
                    ASSERT_EQ(out.format(), VIPS_FORMAT_UCHAR);
                    // libvips computes pixels only on demand, and the checks above read just the
                    // header. Fetching them all proves that the image can really be computed at
                    // the size it reports.
                    ASSERT_EQ(pixels_of(out).size(), static_cast<size_t>(tw) * th * out.bands())
                        << sw << "x" << sh << " -> " << tw << "x" << th << " " << f.mode;
                }
            }
        }
    }
}

TEST(Render, CropOfTheTargetSizeIsNotResampled) {
    std::vector<std::uint8_t> noise(90 * 120 * 3);
    // A fixed start value gives the same noise on each run.
    std::uint32_t state = 12345;
    for (auto& v : noise) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short cycles.
        // Unsigned overflow wraps by definition, so the sequence is the same everywhere.
        v = static_cast<std::uint8_t>(state >> 24);
    }
    const VImage src = image_from(noise, 90, 120, 3);
    // Any filtering of noise would change it.
    EXPECT_EQ(pixels_of(render_ratio_image(src, 90, 120, crop_framing(0.7, 0.7), kWhite)), noise);

    // A wider source: the 2:3 window at offset 1 is its right-hand part, unfiltered.
    const VImage wide = image_from(noise, 120, 90, 3);
    // The window is 60 columns of 120, so offset 1 places its left edge at column 60. The noise
    // buffer fits both shapes because 90 x 120 and 120 x 90 hold the same number of pixels.
    const VImage out = render_ratio_image(wide, 60, 90, crop_framing(1.0), kWhite);
    EXPECT_EQ(pixels_of(out), pixels_of(wide.extract_area(60, 0, 60, 90)));
}

TEST(Render, CropShowsTheChosenWindow) {
    // Left half black, right half white; the square window at -1 is all black and at
    // +1 all white, enlarged.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            const std::uint8_t v = x < 50 ? 0 : 255;
            px.insert(px.end(), {v, v, v});
        }
    }
    // The square window is 50 wide with 50 columns of slack, so -1 selects columns 0 to 49 and 1
    // selects 50 to 99.
    const VImage src = image_from(px, 100, 50, 3);
    const VImage left = render_ratio_image(src, 75, 75, crop_framing(-1.0), kWhite);
    const VImage right = render_ratio_image(src, 75, 75, crop_framing(1.0), kWhite);
    // The extremes cover the whole picture. If the enlarging filter reached past the window into
    // the other half, a few blended pixels at the edge would be enough to fail.
    EXPECT_EQ(left.max(), 0.0);
    EXPECT_EQ(right.min(), 255.0);
}

}  // namespace
}  // namespace vantoline_core
