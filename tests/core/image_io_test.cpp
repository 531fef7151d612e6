/*
 * Runs the image readers on real files: size from the header, a full check, a decode into a vips
 * image, and the reduced preview. Fixtures write good, turned, cut or header-only files into the
 * test's own folder, and several tests put one path through more than one reader, so that their
 * answers about its displayed size must agree. Refusals arrive as exceptions: PixelLimitExceeded
 * carries the size that was too large, and unreadable content gives a std::runtime_error with a
 * one-line reason. One test decodes on two threads at once, where a VipsThreadScope is held for
 * the whole of each thread's work.
 */
#include "core/image_io.h"

#include <atomic>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "support/image_fixtures.h"

namespace vantoline_core {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ImageIoTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so tests can reuse names such as a.bmp
    // without meeting one another's files.
    fixtures::TempDir dir;
};

TEST_F(ImageIoTest, SizeFromHeaderFollowsOrientation) {
    const auto rotated = fixtures::jpeg_with_orientation(dir / "turned.jpg", 40, 24);
    // The file stores 40 x 24 pixels and the fixture's default tag is a quarter turn, so the sides
    // come back swapped as 24 x 40.
    EXPECT_EQ(read_image_size(rotated), (ImageSize{24, 40}));
    const auto plain = fixtures::save(fixtures::gradient(40, 24), dir / "plain.png");
    EXPECT_EQ(read_image_size(plain), (ImageSize{40, 24}));
    EXPECT_EQ(read_image_size(fixtures::bmp(dir / "a.bmp", 33, 17)), (ImageSize{33, 17}));
}

TEST_F(ImageIoTest, SizeIgnoresTheSuffixAndReadsTheContent) {
    const auto png = fixtures::save(fixtures::gradient(30, 20), dir / "real.png");
    const auto renamed = dir / "renamed.jpg";
    // A plain byte copy keeps the PNG content under a .jpg name. A reader that chose its loader by
    // suffix would hand these bytes to the JPEG decoder and fail.
    std::filesystem::copy_file(png, renamed);
    EXPECT_EQ(read_image_size(renamed), (ImageSize{30, 20}));
}

TEST_F(ImageIoTest, HeaderOnlyFileGivesItsSizeWithoutDecoding) {
    const auto fake = fixtures::png_header_only(dir / "bomb.png", 50000, 50000);
    // That is 2.5 billion pixels, reported without complaint: reading the size applies no pixel
    // limit, so a caller that goes on to use the pixels has to compare the size itself or rely on
    // decode_image.
    EXPECT_EQ(read_image_size(fake), (ImageSize{50000, 50000}));
}

TEST_F(ImageIoTest, DecodeTurnsThePixelsAndDropsTheOrientationTag) {
    struct Case {
        int orientation;
        ImageSize size;  // displayed, from 40 x 24 stored
        int red_x;       // where the stored top-left corner is displayed
        int red_y;
    };
    // Tags 5 to 8 swap the sides, 1 to 4 keep them. For example, tag 6 shows the stored picture
    // turned a quarter clockwise: the stored top-left corner lands at the top right of a 24 x 40
    // picture, which is x 23, y 0. The eight corner positions and sizes together tell all eight
    // tags apart.
    const Case cases[] = {
        {1, {40, 24}, 0, 0}, {2, {40, 24}, 39, 0}, {3, {40, 24}, 39, 23}, {4, {40, 24}, 0, 23},
        {5, {24, 40}, 0, 0}, {6, {24, 40}, 23, 0}, {7, {24, 40}, 23, 39}, {8, {24, 40}, 0, 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const auto path = fixtures::jpeg_with_orientation(
            dir / ("o" + std::to_string(c.orientation) + ".jpg"), 40, 24, c.orientation);
        EXPECT_EQ(read_image_size(path), c.size);
        EXPECT_EQ(verify_image(path), c.size);
        const vips::VImage image = decode_image(path);
        EXPECT_EQ((ImageSize{image.width(), image.height()}), c.size);
        // A type of 0 means the field is absent. If the tag stayed on pixels that are already
        // upright, the next step that honours it would turn them a second time.
        EXPECT_EQ(image.get_typeof(VIPS_META_ORIENTATION), 0u);
        const auto red = fixtures::pixel(image, c.red_x, c.red_y);
        // JPEG is lossy, so the marked corner is tested with bounds and not with exact values.
        EXPECT_GT(red[0], 200);
        EXPECT_LT(red[1], 60);
    }
}

TEST_F(ImageIoTest, DecodeKeepsBandsFormatAndProfile) {
    // Multiplying by 257 stretches 8-bit samples over the whole 16-bit range, since 255 * 257 =
    // 65535. The arithmetic yields float, hence the second cast, and the interpretation tells
    // libvips to treat the samples as 16-bit grey when saving.
    const vips::VImage grey16 =
        (fixtures::gradient(20, 20, 1).cast(VIPS_FORMAT_USHORT) * 257)
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    const vips::VImage g = decode_image(fixtures::save(grey16, dir / "grey16.png"));
    EXPECT_EQ(g.bands(), 1);
    EXPECT_EQ(g.format(), VIPS_FORMAT_USHORT);

    const vips::VImage rgba =
        decode_image(fixtures::save(fixtures::gradient(20, 20, 4), dir / "a.png"));
    EXPECT_EQ(rgba.bands(), 4);

    const vips::VImage with_icc = fixtures::gradient(20, 20).icc_transform(
        "srgb", vips::VImage::option()->set("input_profile", "srgb")->set("embedded", false));
    // Makes sure the source really carries a profile. Without this, a failure further down could
    // come from the test's own picture and not from the decoder.
    ASSERT_NE(with_icc.get_typeof(VIPS_META_ICC_NAME), 0u);
    const vips::VImage decoded =
        decode_image(fixtures::save(with_icc.cast(VIPS_FORMAT_UCHAR), dir / "icc.jpg"));
    EXPECT_NE(decoded.get_typeof(VIPS_META_ICC_NAME), 0u);
}

TEST_F(ImageIoTest, DecodeRefusesAboveTheCallersLimitBeforeDecoding) {
    // The file has a header but no pixel data, so an attempt to decode it would end in a different
    // error. Catching PixelLimitExceeded with the exact size therefore shows that the header was
    // judged first; another exception type would escape the catch and fail the test.
    const auto fake = fixtures::png_header_only(dir / "bomb.png", 12001, 10000);
    try {
        decode_image(fake);
        FAIL() << "an oversized image was accepted";
    } catch (const PixelLimitExceeded& e) {
        EXPECT_EQ(e.size, (ImageSize{12001, 10000}));
    }
    const auto small = fixtures::save(fixtures::gradient(20, 10), dir / "small.png");
    // The limit is inclusive: 20 x 10 is 200 pixels, refused at 199 and accepted at 200.
    EXPECT_THROW(decode_image(small, 199), PixelLimitExceeded);
    EXPECT_EQ(decode_image(small, 200).width(), 20);
}

TEST_F(ImageIoTest, EachCallKeepsItsOwnLimitWhileAnotherThreadDecodes) {
    // 40 x 30 is 1200 pixels, above the strict thread's limit of 1000 and far below the default
    // one. Were the limit kept in state shared by threads, one loop would now and then use the
    // other's value and the two counts would miss 20.
    const auto path = fixtures::save(fixtures::gradient(40, 30), dir / "shared.png");
    std::atomic<int> refused{0};
    std::atomic<int> decoded{0};
    auto strict = [&] {
        // Declared first, so it is destroyed last, after the images made in the loop are gone.
        const VipsThreadScope scope;
        for (int i = 0; i < 20; ++i) {
            try {
                decode_image(path, 1000);
            } catch (const PixelLimitExceeded&) {
                ++refused;
            }
        }
    };
    auto generous = [&] {
        const VipsThreadScope scope;
        for (int i = 0; i < 20; ++i) {
            decoded += decode_image(path).width() == 40 ? 1 : 0;
        }
    };
    {
        // The jthread destructors join at the end of this block. Both counters are therefore final
        // when they are compared, and the lambdas' references stay valid for as long as the
        // threads run.
        std::jthread a(strict);
        std::jthread b(generous);
    }
    EXPECT_EQ(refused, 20);
    EXPECT_EQ(decoded, 20);
}

TEST_F(ImageIoTest, DamagedDataFailsEveryReader) {
    const auto jpg = fixtures::save(fixtures::gradient(300, 200), dir / "a.jpg");
    const auto png = fixtures::save(fixtures::gradient(300, 200), dir / "a.png");
    const auto bmp = fixtures::bmp(dir / "a.bmp", 300, 200);
    for (const auto& source : {jpg, png, bmp}) {
        const auto cut =
            fixtures::truncated_copy(source, dir / ("cut-" + source.filename().string()));
        SCOPED_TRACE(cut.filename().string());
        EXPECT_THROW(decode_image(cut), std::runtime_error);
        EXPECT_THROW(verify_image(cut), std::runtime_error);
        // The uncut source has to pass, which pins the two failures above on the missing bytes and
        // not on the way the fixture wrote the file.
        EXPECT_NO_THROW(verify_image(source));
    }
}

TEST_F(ImageIoTest, FailureMessageIsTheLibrarysOwnAndStandsAlone) {
    const auto jpg = fixtures::save(fixtures::gradient(300, 200), dir / "a.jpg");
    const auto cut = fixtures::truncated_copy(jpg, dir / "cut.jpg");
    // Both strings start empty, so a call that wrongly succeeds leaves its string empty and the
    // comparison with the decoder's words fails.
    std::string first;
    std::string second;
    try {
        verify_image(cut);
    } catch (const std::runtime_error& e) {
        first = e.what();
    }
    try {
        // libvips appends messages to an error buffer until it is cleared. The same failure is
        // provoked twice because leftover text would make the second message longer than the
        // first.
        verify_image(cut);
    } catch (const std::runtime_error& e) {
        second = e.what();
    }
    EXPECT_THAT(first, HasSubstr("Premature end"));
    EXPECT_EQ(first, second);  // the first failure's text does not pile up in the second
    // The reason is put into one-line warnings, so it must not bring its own line breaks.
    EXPECT_EQ(first.find('\n'), std::string::npos);
}

TEST_F(ImageIoTest, ContentThatIsNoImageIsRefused) {
    const auto text = fixtures::write_text(dir / "notes.jpg", "just some words\n");
    EXPECT_THROW(read_image_size(text), std::runtime_error);
    EXPECT_THROW(decode_image(text), std::runtime_error);
    const auto empty = fixtures::write_text(dir / "empty.png", "");
    EXPECT_THROW(verify_image(empty), std::runtime_error);
    // GIF is a real image, but not one the system accepts.
    const auto gif = fixtures::save(fixtures::gradient(20, 20), dir / "a.gif");
    try {
        verify_image(gif);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("not a JPEG, PNG, WebP, TIFF or BMP file"));
    }
}

TEST_F(ImageIoTest, EveryFormatVerifiesAndDecodes) {
    const vips::VImage src = fixtures::gradient(64, 48);
    // BMP is left out here because it has its own test further down, with exact pixel values.
    for (const char* name : {"a.jpg", "a.png", "a.webp", "a.tif"}) {
        SCOPED_TRACE(name);
        const auto path = fixtures::save(src, dir / name);
        EXPECT_EQ(verify_image(path), (ImageSize{64, 48}));
        EXPECT_EQ(decode_image(path).width(), 64);
    }
}

TEST_F(ImageIoTest, OnlySequentialJpegsCountAsSmallMemoryChecks) {
    const vips::VImage src = fixtures::gradient(64, 48);
    const auto baseline = fixtures::save(src, dir / "baseline.jpg");
    const auto progressive = dir / "progressive.jpg";
    // Written directly through libvips because the interlace option is what makes the JPEG
    // progressive. Checking such a file needs the coefficients of the whole picture at once, while
    // a sequential one can be read row by row.
    src.jpegsave(path_to_utf8(progressive).c_str(), vips::VImage::option()->set("interlace", true));
    const auto with_exif = fixtures::jpeg_with_orientation(dir / "exif.jpg", 64, 48);
    EXPECT_TRUE(verifies_in_small_memory(baseline));
    EXPECT_TRUE(verifies_in_small_memory(with_exif));  // segments before the frame skipped
    EXPECT_FALSE(verifies_in_small_memory(progressive));
    EXPECT_FALSE(verifies_in_small_memory(fixtures::save(src, dir / "a.png")));
    EXPECT_FALSE(verifies_in_small_memory(fixtures::bmp(dir / "a.bmp", 20, 20)));
    EXPECT_FALSE(verifies_in_small_memory(fixtures::write_text(dir / "t.jpg", "\xFF\xD8")));
    // A path that cannot be opened answers false and does not throw, just like content that is not
    // a JPEG.
    EXPECT_FALSE(verifies_in_small_memory(dir / "missing.jpg"));
    // False speaks of memory alone: the progressive file is still a valid image.
    EXPECT_EQ(verify_image(progressive), (ImageSize{64, 48}));
}

TEST_F(ImageIoTest, BmpDecodesThroughQtWithItsPixels) {
    const auto path = fixtures::bmp(dir / "a.bmp", 30, 20);
    EXPECT_EQ(verify_image(path), (ImageSize{30, 20}));
    const vips::VImage image = decode_image(path);
    // Asserted before the pixels are read, because the expected vectors hold three values.
    ASSERT_EQ(image.bands(), 3);
    // BMP stores its pixels without loss, so exact values can be compared. Opposite corners are
    // probed: swapped red and blue would turn the first into 0, 0, 255, and rows taken in the
    // wrong order would put another pixel in each corner.
    EXPECT_EQ(fixtures::pixel(image, 0, 0), (std::vector<double>{255, 0, 0}));
    EXPECT_EQ(fixtures::pixel(image, 29, 19), (std::vector<double>{20, 120, 220}));
}

TEST_F(ImageIoTest, PreviewFitsTheBoxAndNeverEnlarges) {
    struct Case {
        const char* name;
        vips::VImage image;
        int box;
        ImageSize expected;
        int bands;
    };
    const vips::VImage grey16 =
        (fixtures::gradient(400, 300, 1).cast(VIPS_FORMAT_USHORT) * 257)
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16));
    // Adding the vector to a black image gives every pixel the same four samples. The alpha of
    // 65535 is full opacity in 16 bits and has to arrive as 255 in the preview.
    const vips::VImage rgba16 =
        (vips::VImage::black(400, 300, vips::VImage::option()->set("bands", 4)) +
         std::vector<double>{65535, 32768, 0, 65535})
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    // The longer side is brought down to the box: 400 x 300 in a box of 100 is scaled by 0.25 to
    // 100 x 75. The 60 x 40 source already fits into 1000 and keeps its size. Grey comes out with
    // three bands, while alpha is kept as a fourth.
    const Case cases[] = {
        {"wide.jpg", fixtures::gradient(400, 300), 100, {100, 75}, 3},
        {"tall.png", fixtures::gradient(300, 400), 100, {75, 100}, 3},
        {"alpha.png", fixtures::gradient(400, 300, 4), 200, {200, 150}, 4},
        {"small.webp", fixtures::gradient(60, 40), 1000, {60, 40}, 3},
        {"grey16.png", grey16, 100, {100, 75}, 3},
        {"rgba16.png", rgba16, 100, {100, 75}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vips::VImage proxy =
            load_preview_proxy_image(fixtures::save(c.image, dir / c.name), c.box);
        EXPECT_EQ((ImageSize{proxy.width(), proxy.height()}), c.expected);
        EXPECT_EQ(proxy.bands(), c.bands);
        EXPECT_EQ(proxy.format(), VIPS_FORMAT_UCHAR);
        if (c.bands == 4) {  // opaque sources stay opaque once brought to 8 bits
            EXPECT_EQ(fixtures::pixel(proxy, proxy.width() / 2, proxy.height() / 2)[3], 255);
        }
    }
    const auto cut = fixtures::truncated_copy(
        fixtures::save(fixtures::gradient(400, 300), dir / "c.jpg"), dir / "cut.jpg");
    // Reading for a small preview must still reject a cut file instead of showing the part that
    // could be read.
    EXPECT_THROW(load_preview_proxy_image(cut, 100), std::runtime_error);
}

TEST_F(ImageIoTest, PreviewIsUprightForTurnedAndBmpSources) {
    const auto turned = fixtures::jpeg_with_orientation(dir / "turned.jpg", 400, 200);
    const vips::VImage proxy = load_preview_proxy_image(turned, 100);
    // Stored as 400 x 200 and displayed as 200 x 400, so the height is what meets the box of 100
    // and the width becomes 50. Fitting before turning would give the sides the wrong way round.
    EXPECT_EQ((ImageSize{proxy.width(), proxy.height()}), (ImageSize{50, 100}));
    const vips::VImage bmp = load_preview_proxy_image(fixtures::bmp(dir / "a.bmp", 300, 150), 100);
    EXPECT_EQ((ImageSize{bmp.width(), bmp.height()}), (ImageSize{100, 50}));
    EXPECT_EQ(bmp.bands(), 3);
}

TEST_F(ImageIoTest, ReplacedFileIsReadAfresh) {
    const auto path = dir / "art.png";
    fixtures::save(fixtures::gradient(30, 20), path);
    EXPECT_EQ(read_image_size(path), (ImageSize{30, 20}));
    EXPECT_EQ(decode_image(path).width(), 30);
    // Same path, new content. libvips caches recent operations by their arguments, the file name
    // among them, so a load answered from that cache would return the old 30-pixel picture.
    fixtures::save(fixtures::gradient(50, 40), path);
    EXPECT_EQ(read_image_size(path), (ImageSize{50, 40}));
    EXPECT_EQ(decode_image(path).width(), 50);
}

}  // namespace
}  // namespace vantoline_core
