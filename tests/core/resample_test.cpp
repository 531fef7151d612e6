// The engine's separable resampler: kernel values, exact sizes, alpha and metadata.
#include <gtest/gtest.h>
#include <vips/vips8>

// Needs the types of <vips/vips8> first.
#include <vips/vector.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/resample.h"
#include "support/image_fixtures.h"

namespace vantoline_core {
namespace {

using namespace fixtures;
using vips::VImage;

// Switches libvips' vector code (and with it the AVX2 path of the filter) off for one
// scope, so both vector paths are tested on a machine that has AVX2.
class BaselineVectorScope {
  public:
    explicit BaselineVectorScope(bool baseline) : was_(vips_vector_isenabled()) {
        vips_vector_set_enabled(baseline ? FALSE : was_);
    }
    BaselineVectorScope(const BaselineVectorScope&) = delete;
    BaselineVectorScope& operator=(const BaselineVectorScope&) = delete;
    ~BaselineVectorScope() { vips_vector_set_enabled(was_); }

  private:
    gboolean was_;
};

struct SizeCase {
    int in_w, in_h, out_w, out_h;
};

class ResampleSizes : public ::testing::TestWithParam<std::tuple<SizeCase, bool>> {};

TEST_P(ResampleSizes, ConstantStaysConstantAtExactSize) {
    const SizeCase c = std::get<0>(GetParam());
    const BaselineVectorScope scope(std::get<1>(GetParam()));
    const VImage in = (VImage::black(c.in_w, c.in_h, VImage::option()->set("bands", 3)) +
                       std::vector<double>{17, 128, 250})
                          .cast(VIPS_FORMAT_UCHAR);
    for (const auto filter : {ResampleFilter::Lanczos3, ResampleFilter::Triangle}) {
        const VImage out = resample_to_size(in, c.out_w, c.out_h, filter);
        ASSERT_EQ(out.width(), c.out_w);
        ASSERT_EQ(out.height(), c.out_h);
        ASSERT_EQ(out.bands(), 3);
        ASSERT_EQ(out.format(), VIPS_FORMAT_UCHAR);
        const auto px = pixels_of(out);
        ASSERT_EQ(px.size(), static_cast<size_t>(c.out_w) * c.out_h * 3);
        for (size_t i = 0; i < px.size(); i += 3) {
            ASSERT_EQ(px[i], 17) << i;
            ASSERT_EQ(px[i + 1], 128) << i;
            ASSERT_EQ(px[i + 2], 250) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, ResampleSizes,
    ::testing::Combine(::testing::Values(SizeCase{1, 1, 7, 5}, SizeCase{5, 7, 1, 1},
                                         SizeCase{3, 2, 11, 7}, SizeCase{1000, 3, 7, 2},
                                         SizeCase{17, 23, 300, 301}, SizeCase{301, 257, 129, 383},
                                         SizeCase{64, 64, 64, 65}, SizeCase{2, 997, 3, 13}),
                       ::testing::Bool()));

// Grey values as an image of `bands` bands: the value in every colour band, and an
// opaque alpha band for 2 and 4 bands. 1 band runs the scalar filter, 3 and 4 the
// vector ones (4 premultiplied).
VImage grey_as(const std::vector<std::uint8_t>& values, int w, int h, int bands) {
    std::vector<std::uint8_t> px;
    px.reserve(values.size() * bands);
    const bool alpha = bands == 2 || bands == 4;
    for (const std::uint8_t v : values) {
        for (int b = 0; b < bands; ++b) {
            px.push_back(alpha && b == bands - 1 ? 255 : v);
        }
    }
    return image_from(px, w, h, bands)
        .copy(VImage::option()->set(
            "interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

// The first band of every pixel, after checking that all colour bands agree.
std::vector<std::uint8_t> grey_of(const VImage& img) {
    const int bands = img.bands();
    const int colour = bands == 2 || bands == 4 ? bands - 1 : bands;
    const auto px = pixels_of(img);
    std::vector<std::uint8_t> out;
    for (size_t i = 0; i < px.size(); i += bands) {
        for (int b = 1; b < colour; ++b) {
            EXPECT_EQ(px[i + b], px[i]) << "band " << b << " of pixel " << i / bands;
        }
        if (colour != bands) {
            EXPECT_EQ(px[i + bands - 1], 255) << "alpha of pixel " << i / bands;
        }
        out.push_back(px[i]);
    }
    return out;
}

// Parameters: band count, and whether the baseline vector path is forced.
class ResampleKernel : public ::testing::TestWithParam<std::tuple<int, bool>> {
  protected:
    int bands() const { return std::get<0>(GetParam()); }
    bool baseline() const { return std::get<1>(GetParam()); }
};

// A linear ramp over x and y, enlarged and reduced across several 128-pixel tiles: the
// interior stays on the ramp (within rounding plus Lanczos' small ripple), which also
// shows that tile seams leave no trace.
TEST_P(ResampleKernel, LinearRampStaysLinearInTheInterior) {
    const BaselineVectorScope scope(baseline());
    const int w = 120;
    const int h = 90;
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            px[static_cast<size_t>(y) * w + x] = static_cast<std::uint8_t>(10 + x + y);
        }
    }
    const VImage in = grey_as(px, w, h, bands());
    for (const auto& [out_w, out_h] :
         {std::pair{300, 250}, std::pair{61, 47}, std::pair{400, 90}, std::pair{37, 200}}) {
        for (const auto filter : {ResampleFilter::Lanczos3, ResampleFilter::Triangle}) {
            const auto out = grey_of(resample_to_size(in, out_w, out_h, filter));
            const double sx = static_cast<double>(w) / out_w;
            const double sy = static_cast<double>(h) / out_h;
            // Stay clear of the edges, where taps are cut off and the ramp bends.
            const double margin = 3.0 * std::max({1.0, sx, sy}) + 1.0;
            double worst = 0.0;
            for (int y = 0; y < out_h; ++y) {
                for (int x = 0; x < out_w; ++x) {
                    const double ix = (x + 0.5) * sx - 0.5;
                    const double iy = (y + 0.5) * sy - 0.5;
                    if (ix < margin || iy < margin || ix > w - 1 - margin || iy > h - 1 - margin) {
                        continue;
                    }
                    const double expected = 10 + ix + iy;
                    worst = std::max(worst,
                                     std::abs(out[static_cast<size_t>(y) * out_w + x] - expected));
                }
            }
            EXPECT_LE(worst, 1.0) << out_w << "x" << out_h;
        }
    }
}

// An impulse on grey, along a row and along a column: each output pixel shows the
// weight the kernel gives the impulse, negative lobes included. Weights are the
// sampled, normalised Lanczos3 values.
TEST_P(ResampleKernel, ImpulseGivesSampledLanczos3Weights) {
    const BaselineVectorScope scope(baseline());
    std::vector<std::uint8_t> line(21, 100);
    line[10] = 200;
    // Output pixels 15..26 centre at input 7.75 .. 13.25.
    const double weights[] = {0.007378, 0.030112, -0.067997, -0.133275, 0.271011, 0.892771,
                              0.892771, 0.271011, -0.133275, -0.067997, 0.030112, 0.007378};
    std::vector<std::uint8_t> wide(42, 100);
    wide[20] = 200;
    // Reducing by 2 stretches the kernel over 12 input pixels.
    const double reduce_weights[] = {0.003689, -0.033999, 0.135505, 0.446385, -0.066637, 0.015056};

    for (const bool along_row : {true, false}) {
        const auto size = [&](int n) { return along_row ? std::pair{n, 1} : std::pair{1, n}; };
        const auto [w21, h21] = size(21);
        const auto [w42, h42] = size(42);
        const auto up = grey_of(
            resample_to_size(grey_as(line, w21, h21, bands()), w42, h42, ResampleFilter::Lanczos3));
        for (int i = 0; i < 42; ++i) {
            const double w = (i >= 15 && i <= 26) ? weights[i - 15] : 0.0;
            EXPECT_NEAR(up[i], 100.0 + 100.0 * w, 0.51) << "output pixel " << i;
        }
        const auto down = grey_of(
            resample_to_size(grey_as(wide, w42, h42, bands()), w21, h21, ResampleFilter::Lanczos3));
        for (int i = 0; i < 21; ++i) {
            const double w = (i >= 7 && i <= 12) ? reduce_weights[i - 7] : 0.0;
            EXPECT_NEAR(down[i], 100.0 + 100.0 * w, 0.51) << "output pixel " << i;
        }
    }
}

TEST_P(ResampleKernel, TriangleIsBilinearInterpolation) {
    const BaselineVectorScope scope(baseline());
    const auto out =
        grey_of(resample_to_size(grey_as({0, 100}, 2, 1, bands()), 4, 1, ResampleFilter::Triangle));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 25, 75, 100}));
}

INSTANTIATE_TEST_SUITE_P(BandsAndVectorPaths, ResampleKernel,
                         ::testing::Combine(::testing::Values(1, 3, 4), ::testing::Bool()));

// A 13x reduction needs more input rows per output tile than are filtered at once, so
// the tile is done in bands: the ramp must run on across the band seams.
TEST(Resample, StrongReductionStaysOnTheRamp) {
    const int h = 2600;
    std::vector<std::uint8_t> px(static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; ++y) {
        for (int b = 0; b < 3; ++b) {
            px[static_cast<size_t>(y) * 3 + b] = static_cast<std::uint8_t>(10 + y * 230 / h);
        }
    }
    const auto out =
        pixels_of(resample_to_size(image_from(px, 1, h, 3), 1, 200, ResampleFilter::Lanczos3));
    ASSERT_EQ(out.size(), 600u);
    for (int y = 4; y < 196; ++y) {
        const double iy = (y + 0.5) * 13.0 - 0.5;
        EXPECT_NEAR(out[static_cast<size_t>(y) * 3], 10 + iy * 230 / h, 1.01) << y;
    }
}

// Colours are filtered premultiplied by alpha: the colour of fully transparent pixels
// must not bleed into the visible ones next to them.
TEST(Resample, TransparentColourDoesNotBleed) {
    const int w = 8;
    const int h = 4;
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool visible = x >= w / 2;
            px.insert(px.end(), {static_cast<std::uint8_t>(visible ? 0 : 255), 0,
                                 static_cast<std::uint8_t>(visible ? 255 : 0),
                                 static_cast<std::uint8_t>(visible ? 255 : 0)});
        }
    }
    const VImage in = image_from(px, w, h, 4)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const auto out = pixels_of(resample_to_size(in, 27, 9, ResampleFilter::Lanczos3));
    int partly_visible = 0;
    for (size_t i = 0; i < out.size(); i += 4) {
        if (out[i + 3] == 0) {
            continue;
        }
        partly_visible += out[i + 3] < 255 ? 1 : 0;
        EXPECT_EQ(out[i], 0) << "red bled in at pixel " << i / 4;
        EXPECT_EQ(out[i + 2], 255) << "blue diluted at pixel " << i / 4;
    }
    EXPECT_GT(partly_visible, 0);  // the edge really was filtered
}

TEST(Resample, KeepsMetadataAndLeavesTheInputAlone) {
    VImage in = (VImage::black(30, 20, VImage::option()->set("bands", 3)) + 40)
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const std::vector<std::uint8_t> icc = builtin_profile("p3");
    const size_t length = icc.size();
    in = with_profile(in, icc);

    const VImage out = resample_to_size(in, 45, 31, ResampleFilter::Lanczos3);
    ASSERT_NE(out.get_typeof(VIPS_META_ICC_NAME), 0u);
    size_t out_length = 0;
    const void* out_data = out.get_blob(VIPS_META_ICC_NAME, &out_length);
    ASSERT_EQ(out_length, length);
    EXPECT_EQ(std::memcmp(out_data, icc.data(), length), 0);
    EXPECT_EQ(out.interpretation(), VIPS_INTERPRETATION_sRGB);
    EXPECT_EQ(in.width(), 30);
    EXPECT_EQ(in.height(), 20);
}

TEST(Resample, RejectsAnEmptyOutput) {
    const VImage in = VImage::black(4, 4);
    EXPECT_THROW(resample_to_size(in, 0, 4, ResampleFilter::Lanczos3), vips::VError);
    EXPECT_THROW(resample_to_size(in, 4, -1, ResampleFilter::Triangle), vips::VError);
}

}  // namespace
}  // namespace vantoline_core
