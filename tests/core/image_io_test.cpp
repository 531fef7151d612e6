/*
 * Checks the reading of image files: size from the header, full decoding, verification, reduced
 * previews and the collecting of libvips warnings. The tests write their inputs to disk through
 * the fixtures helpers, many of them cut short, turned or claiming a false size, then compare the
 * results with known numbers or with those of another reader. Readers given the same file must
 * agree, so verify_image and decode_image often run side by side, and preview_proxy_size is held
 * against load_preview_proxy_image. Refusals arrive as exceptions, which failure_of turns into
 * text so that one table can hold accepted and refused files.
 */
#include "core/image_io.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/vips_messages.h"
#include "support/image_fixtures.h"

namespace vantoline_core {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::string_view_literals;

// Returns the message of a std::runtime_error, or "(accepted)" when read returns normally. An
// exception of another type passes through and fails the calling test, so an unexpected kind of
// error is not mistaken for a refusal.
std::string failure_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(accepted)";
}

// A JFIF segment with revision 2.01, which libjpeg warns about and reads all the same.
constexpr std::string_view kJfif201 = "JFIF\0\x02\x01\x01\0\x48\0\x48\0\0"sv;

// GoogleTest builds a new fixture object, and with it a new dir member, for each test. Files are
// therefore named without regard to other tests, but within one test a repeated name overwrites
// the earlier file.
class ImageIoTest : public ::testing::Test {
  protected:
    fixtures::TempDir dir;
};

TEST_F(ImageIoTest, SizeFromHeaderFollowsOrientation) {
    // No orientation is passed, so the fixture's default applies. The expected 24 x 40 for a
    // stored 40 x 24 shows that it is one of the orientations that swap the sides.
    const auto rotated = fixtures::jpeg_with_orientation(dir / "turned.jpg", 40, 24);
    EXPECT_EQ(read_image_size(rotated), (ImageSize{24, 40}));
    const auto plain = fixtures::save(fixtures::gradient(40, 24), dir / "plain.png");
    EXPECT_EQ(read_image_size(plain), (ImageSize{40, 24}));
    EXPECT_EQ(read_image_size(fixtures::bmp(dir / "a.bmp", 33, 17)), (ImageSize{33, 17}));
}

TEST_F(ImageIoTest, SizeIgnoresTheSuffixAndReadsTheContent) {
    // The bytes are PNG and the name says JPEG, so a reader that chose its loader by suffix would
    // fail here.
    const auto png = fixtures::save(fixtures::gradient(30, 20), dir / "real.png");
    const auto renamed = dir / "renamed.jpg";
    std::filesystem::copy_file(png, renamed);
    EXPECT_EQ(read_image_size(renamed), (ImageSize{30, 20}));
}

TEST_F(ImageIoTest, HeaderOnlyFileGivesItsSizeWithoutDecoding) {
    // 50000 x 50000 is 2.5 billion pixels, far above the default limit that decode_image applies
    // below. Reading the size has to answer from the header alone and does not enforce that limit.
    const auto fake = fixtures::png_header_only(dir / "bomb.png", 50000, 50000);
    EXPECT_EQ(read_image_size(fake), (ImageSize{50000, 50000}));
}

TEST_F(ImageIoTest, DecodeTurnsThePixelsAndDropsTheOrientationTag) {
    struct Case {
        int orientation;
        ImageSize size;  // displayed, from 40 x 24 stored
        int red_x;       // where the stored top-left corner is displayed
        int red_y;
    };
    // Orientations 1 to 4 keep the stored sides and 5 to 8 swap them. For 6, a quarter turn
    // clockwise, the stored top-left corner lands at the top right of a 24 x 40 picture, which is
    // x = 23, y = 0. The eight corner positions tell a mirrored result from a turned one, which
    // the size alone cannot do.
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
        // A type of 0 means that the field is absent. If the tag survived on pixels already
        // turned, the next program to honour it would turn them a second time.
        EXPECT_EQ(image.get_typeof(VIPS_META_ORIENTATION), 0u);
        // JPEG is lossy, so the corner is checked as clearly red and not for an exact colour.
        const auto red = fixtures::pixel(image, c.red_x, c.red_y);
        EXPECT_GT(red[0], 200);
        EXPECT_LT(red[1], 60);
    }
}

TEST_F(ImageIoTest, DecodeKeepsBandsFormatAndProfile) {
    // Multiplying by 257 spreads 8-bit values over the 16-bit range, since 255 * 257 = 65535. The
    // product is a float image in libvips, hence the second cast, and the interpretation is set so
    // that the file is saved as 16-bit grey.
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

    // Converting from sRGB to sRGB serves to attach a profile to an untagged picture, with the
    // colours staying nearly as they were.
    const vips::VImage with_icc = fixtures::gradient(20, 20).icc_transform(
        "srgb", vips::VImage::option()->set("input_profile", "srgb")->set("embedded", false));
    // Guards the premise: without a profile on the source, the check after decoding would say
    // nothing about decode_image.
    ASSERT_NE(with_icc.get_typeof(VIPS_META_ICC_NAME), 0u);
    const vips::VImage decoded =
        decode_image(fixtures::save(with_icc.cast(VIPS_FORMAT_UCHAR), dir / "icc.jpg"));
    EXPECT_NE(decoded.get_typeof(VIPS_META_ICC_NAME), 0u);
}

TEST_F(ImageIoTest, DecodeTellsOfTheRowsAsTheyComplete) {
    // Tall enough for several strips of rows; a JPEG, a PNG, a turned JPEG and a BMP.
    struct Case {
        std::filesystem::path path;
        // True where decoding reports its progress in several steps; false where the finished
        // picture is reported with at most two calls.
        bool row_by_row;
    };
    // The turned JPEG is stored 300 x 50 and displayed 50 x 300, so the four cases share a final
    // count of 300 rows. The count is thus in displayed rows, not stored ones.
    const Case cases[] = {
        {fixtures::save(fixtures::gradient(50, 300), dir / "tall.jpg"), true},
        {fixtures::save(fixtures::gradient(50, 300, 4), dir / "tall.png"), true},
        {fixtures::jpeg_with_orientation(dir / "turned.jpg", 300, 50), false},
        {fixtures::bmp(dir / "tall.bmp", 50, 300), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        std::vector<int> told;
        vips::VImage seen;
        const vips::VImage decoded =
            decode_image(c.path, MAX_CANVAS_PIXELS, [&](const vips::VImage& image, int rows) {
                // The first image handed over is kept, which also holds a reference to it. Later
                // calls must pass the same underlying object, so a receiver may hold on to the
                // first one and watch it fill.
                if (told.empty()) {
                    seen = image;
                }
                EXPECT_EQ(image.get_image(), seen.get_image()) << "always the same image";
                told.push_back(rows);
            });
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), 300);
        // Sorted order lets a row count repeat but never go back.
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        // More than two reports mean real steps between the start and the end. The printed list
        // shows the reports received if this fails.
        EXPECT_EQ(told.size() > 2, c.row_by_row) << ::testing::PrintToString(told);
        if (c.row_by_row) {
            EXPECT_EQ(told.front(), 0);
        }
        // The pixels told of are those returned.
        ASSERT_EQ(seen.width(), decoded.width());
        // Both sizes are asserted before the subtraction because libvips pads the smaller operand
        // with zeros instead of failing, which would blur the cause of a mismatch.
        ASSERT_EQ(seen.height(), decoded.height());
        EXPECT_EQ((seen - decoded).abs().max(), 0.0);
    }
}

TEST_F(ImageIoTest, DecodeRefusesAboveTheCallersLimitBeforeDecoding) {
    // 12001 x 10000 is 120,010,000 pixels, just over the default limit. The file holds no pixel
    // data to decode, so getting PixelLimitExceeded with the claimed size shows that the check
    // comes first.
    const auto fake = fixtures::png_header_only(dir / "bomb.png", 12001, 10000);
    try {
        decode_image(fake);
        FAIL() << "an oversized image was accepted";
    } catch (const PixelLimitExceeded& e) {
        EXPECT_EQ(e.size, (ImageSize{12001, 10000}));
    }
    // The limit is inclusive: 20 x 10 is 200 pixels, refused at 199 and accepted at 200.
    const auto small = fixtures::save(fixtures::gradient(20, 10), dir / "small.png");
    EXPECT_THROW(decode_image(small, 199), PixelLimitExceeded);
    EXPECT_EQ(decode_image(small, 200).width(), 20);
}

TEST_F(ImageIoTest, EachCallKeepsItsOwnLimitWhileAnotherThreadDecodes) {
    const auto path = fixtures::save(fixtures::gradient(40, 30), dir / "shared.png");
    std::atomic<int> refused{0};
    std::atomic<int> decoded{0};
    // The shared picture has 40 * 30 = 1200 pixels, so the limit of 1000 must refuse it on each of
    // the 20 rounds while the other thread decodes the same file under the default limit. A limit
    // kept in state common to both threads would upset one of the two counts.
    auto strict = [&] {
        // The scope is the first thing on the thread and so the last to be destroyed, after the
        // images and exceptions made in the loop.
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
        // A std::jthread joins in its destructor, so the closing brace of this block waits for
        // both loops and the counts below are final.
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
        // The intact source must pass, which ties the two refusals above to the cut and not to the
        // fixture itself.
        EXPECT_NO_THROW(verify_image(source));
    }
}

TEST_F(ImageIoTest, FailureMessageIsTheLibrarysOwnAndStandsAlone) {
    const auto jpg = fixtures::save(fixtures::gradient(300, 200), dir / "a.jpg");
    const auto cut = fixtures::truncated_copy(jpg, dir / "cut.jpg");
    // Both strings stay empty if verify_image accepts the file, and the HasSubstr check then
    // fails, so a missing exception does not go unnoticed.
    std::string first;
    std::string second;
    try {
        verify_image(cut);
    } catch (const std::runtime_error& e) {
        first = e.what();
    }
    try {
        verify_image(cut);
    } catch (const std::runtime_error& e) {
        second = e.what();
    }
    EXPECT_THAT(first, HasSubstr("Premature end"));
    EXPECT_EQ(first, second);  // the first failure's text does not pile up in the second
    // libvips ends the entries of its error buffer with a newline, so the text has to be trimmed
    // to a single line before it is thrown.
    EXPECT_EQ(first.find('\n'), std::string::npos);
}

TEST_F(ImageIoTest, ContentThatIsNoImageIsRefused) {
    // The suffix claims a JPEG, but the content decides, so both the size reader and the decoder
    // must refuse it.
    const auto text = fixtures::write_text(dir / "notes.jpg", "just some words\n");
    EXPECT_THROW(read_image_size(text), std::runtime_error);
    EXPECT_THROW(decode_image(text), std::runtime_error);
    // An empty file has no signature bytes to recognise. It must end in the ordinary
    // std::runtime_error and not in a read past its end.
    const auto empty = fixtures::write_text(dir / "empty.png", "");
    EXPECT_THROW(verify_image(empty), std::runtime_error);
    // GIF is a real image, but not one the system accepts.
    const auto gif = fixtures::save(fixtures::gradient(20, 20), dir / "a.gif");
    try {
        verify_image(gif);
        FAIL();
    } catch (const std::runtime_error& e) {
        // Only the start of the message is fixed, which leaves room for detail after it.
        EXPECT_THAT(e.what(), StartsWith("not a JPEG, PNG, WebP, TIFF or BMP file"));
    }
}

TEST_F(ImageIoTest, EveryFormatVerifiesAndDecodes) {
    const vips::VImage src = fixtures::gradient(64, 48);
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
    // The interlace option makes libvips write a progressive JPEG. Such a file spreads the
    // coefficients of each block over several scans, so a decoder has to hold them for the whole
    // picture, while a sequential one can go row by row.
    src.jpegsave(path_to_utf8(progressive).c_str(), vips::VImage::option()->set("interlace", true));
    const auto with_exif = fixtures::jpeg_with_orientation(dir / "exif.jpg", 64, 48);
    EXPECT_TRUE(verifies_in_small_memory(baseline));
    EXPECT_TRUE(verifies_in_small_memory(with_exif));  // segments before the frame skipped
    EXPECT_FALSE(verifies_in_small_memory(progressive));
    EXPECT_FALSE(verifies_in_small_memory(fixtures::save(src, dir / "a.png")));
    EXPECT_FALSE(verifies_in_small_memory(fixtures::bmp(dir / "a.bmp", 20, 20)));
    // Two bytes are a bare start-of-image marker with no frame header after it. The answer is
    // false whenever the kind of JPEG cannot be established.
    EXPECT_FALSE(verifies_in_small_memory(fixtures::write_text(dir / "t.jpg", "\xFF\xD8")));
    // A file that cannot be opened also gives false instead of an exception, so callers need no
    // handler around this question.
    EXPECT_FALSE(verifies_in_small_memory(dir / "missing.jpg"));
    // A false answer speaks of memory, not of validity: the same progressive file still verifies.
    EXPECT_EQ(verify_image(progressive), (ImageSize{64, 48}));
}

TEST_F(ImageIoTest, BmpDecodesThroughQtWithItsPixels) {
    const auto path = fixtures::bmp(dir / "a.bmp", 30, 20);
    EXPECT_EQ(verify_image(path), (ImageSize{30, 20}));
    const vips::VImage image = decode_image(path);
    ASSERT_EQ(image.bands(), 3);
    // BMP stores its channels as blue, green, red, and usually its rows from the bottom up. Exact
    // values at two opposite corners expose swapped channels or flipped rows, and can be exact
    // because the format is lossless.
    EXPECT_EQ(fixtures::pixel(image, 0, 0), (std::vector<double>{255, 0, 0}));
    EXPECT_EQ(fixtures::pixel(image, 29, 19), (std::vector<double>{20, 120, 220}));
}

TEST_F(ImageIoTest, JpegDataDamageIsRefusedAndHarmlessWarningsAreNot) {
    const vips::VImage picture = fixtures::noise(96, 64);
    const std::vector<char> baseline = fixtures::jpeg_bytes(picture);
    const std::vector<char> progressive = fixtures::jpeg_bytes(picture, true);
    const std::vector<char> restarts = fixtures::jpeg_bytes(picture, false, 2);
    // Keeps the first 60 percent of the file. The lambdas here take their JPEG by value, so the
    // shared originals stay intact for the other cases.
    auto cut = [](std::vector<char> jpeg) {
        jpeg.resize(jpeg.size() * 6 / 10);
        return jpeg;
    };
    // A few bytes changed a third of the way into the coded data.
    auto flipped = [](std::vector<char> jpeg) {
        // With coded data from byte 600 of a 3600-byte file, at is 600 + 3000 / 3 = 1600, and the
        // bytes changed are 1600, 1637, 1674, 1711 and 1748. XOR with a non-zero value is certain
        // to change a byte. The headers before start are left alone, so the damage lies in the
        // coded data.
        const std::size_t start = fixtures::jpeg_coded_data(jpeg);
        const std::size_t at = start + (jpeg.size() - start) / 3;
        for (std::size_t k = 0; k < 5; ++k) {
            jpeg[at + k * 37] = static_cast<char>(jpeg[at + k * 37] ^ 0x5A);
        }
        return jpeg;
    };
    // Stray bytes after the first scan of a progressive file (more than the decoder
    // reads ahead of the scan's end, so some are left over).
    auto junk_after_first_scan = [](std::vector<char> jpeg) {
        std::size_t at = fixtures::jpeg_coded_data(jpeg);
        // Finds the marker that ends the first scan. Inside coded data, 0xFF followed by 0 is an
        // escaped data byte, and 0xFF followed by 0xD0 to 0xD7 is a restart marker; the mask 0xF8
        // folds those eight values into 0xD0. The loop has no bound of its own and relies on the
        // file having a marker after the scan.
        while (!(jpeg[at] == '\xFF' && jpeg[at + 1] != 0 &&
                 (static_cast<unsigned char>(jpeg[at + 1]) & 0xF8) != 0xD0)) {
            ++at;
        }
        // The filler goes in front of the marker and contains no 0xFF, so it cannot be taken for a
        // marker itself.
        jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), 64, '\x5A');
        return jpeg;
    };
    // An offset from the start of the file, not from the start of the coded data: the header
    // length plus half of what follows it.
    const std::size_t half = fixtures::jpeg_coded_data(baseline) +
                             (baseline.size() - fixtures::jpeg_coded_data(baseline)) / 2;
    struct Case {
        const char* name;
        std::vector<char> bytes;
        const char* refusal;  // nullptr: accepted
    };
    // The number given to with_jpeg_segment names the segment: 0xE0 to 0xEF are APP0 to APP15, and
    // 0xFE is a comment. The sv literals carry their length, so the zero bytes inside them are
    // kept. The two bombs claim 10000 * 11999 = 119,990,000 pixels, just under the default limit,
    // so they get past the size check and must be refused for their data.
    const Case cases[] = {
        {"intact", baseline, nullptr},
        {"intact progressive", progressive, nullptr},
        {"intact with restart markers", restarts, nullptr},
        {"unknown APP9 segment", fixtures::with_jpeg_segment(baseline, 0xE9, "vendor data"),
         nullptr},
        {"comment", fixtures::with_jpeg_segment(baseline, 0xFE, "made by hand"), nullptr},
        {"JFIF revision 2.01", fixtures::with_jpeg_segment(baseline, 0xE0, kJfif201), nullptr},
        {"unknown Adobe transform",
         fixtures::with_jpeg_segment(baseline, 0xEE, "Adobe\0\x64\0\0\0\0\x05"sv), nullptr},
        {"EXIF that does not parse",
         fixtures::with_jpeg_segment(baseline, 0xE1, "Exif\0\0MM\0*\0\0\0\x08\0\x05\xFF\xFF"sv),
         nullptr},
        {"cut short", cut(baseline), "Premature end of JPEG file"},
        {"coded data ends at a marker", fixtures::with_jpeg_cut_at(baseline, half),
         "Corrupt JPEG data: premature end of data segment"},
        {"flipped bits", flipped(baseline), "Corrupt JPEG data"},
        {"flipped bits between restart markers", flipped(restarts), "Corrupt JPEG data"},
        {"progressive cut short", cut(progressive), "Premature end of JPEG file"},
        {"bytes over between scans", junk_after_first_scan(progressive),
         "extraneous bytes before marker"},
        // 1.8 KB and 978 bytes whose headers claim 10000 x 11999 pixels: refused at the
        // first sign, before the picture they claim is decoded.
        {"baseline header bomb",
         fixtures::with_jpeg_cut_at(fixtures::with_jpeg_frame_size(baseline, 10000, 11999), 1800),
         "Corrupt JPEG data: premature end of data segment"},
        {"progressive header bomb",
         fixtures::with_jpeg_cut_at(fixtures::with_jpeg_frame_size(progressive, 10000, 11999), 976),
         "Corrupt JPEG data: premature end of data segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases overwrite one file name in turn, so an answer remembered by name would show up
        // as a wrong verdict on the next case.
        const auto path = fixtures::write_bytes(dir / "case.jpg", c.bytes);
        const std::string checked = failure_of([&] { verify_image(path); });
        const std::string decoded = failure_of([&] { decode_image(path); });
        if (c.refusal == nullptr) {
            EXPECT_EQ(checked, "(accepted)");
            EXPECT_EQ(decoded, "(accepted)");
        } else {
            EXPECT_THAT(checked, HasSubstr(c.refusal));
            // Full equality, not just a shared fragment: a file refused at verification gives the
            // same message when it is decoded later.
            EXPECT_EQ(decoded, checked);  // the export's decoding refuses it alike
        }
    }
}

TEST_F(ImageIoTest, JpegPixelsAreThoseOfTheLibrarysOwnReader) {
    const vips::VImage rgb = fixtures::noise(40, 24);
    // The red band is joined on again as a fourth channel. Only the number of bands and the CMYK
    // label matter here, not what the colours mean.
    const vips::VImage cmyk =
        rgb.bandjoin(rgb.extract_band(0))
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
    struct Case {
        const char* name;
        vips::VImage image;
        // Passed to jpegsave, which takes ownership and deletes it, so each case needs an option
        // object of its own and can be saved once.
        vips::VOption* options;
    };
    // libvips halves the chroma resolution below quality 90 and keeps it whole from there on, so
    // 75 and 95 exercise the two sampling layouts.
    const Case cases[] = {
        {"4:2:0", rgb, vips::VImage::option()->set("Q", 75)},
        {"4:4:4", rgb, vips::VImage::option()->set("Q", 95)},
        {"progressive", rgb, vips::VImage::option()->set("interlace", true)},
        {"grey", rgb.extract_band(1), vips::VImage::option()},
        {"cmyk", cmyk, vips::VImage::option()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own: libvips' cache would answer a second read of one name.
        const auto path = dir / (std::string(c.name) + ".jpg");
        c.image.jpegsave(path_to_utf8(path).c_str(), c.options);
        const vips::VImage ours = decode_image(path);
        const vips::VImage theirs = vips::VImage::new_from_file(path_to_utf8(path).c_str());
        EXPECT_EQ(ours.bands(), theirs.bands());
        EXPECT_EQ(ours.interpretation(), theirs.interpretation());
        // Equality is exact although JPEG is lossy: both readers decode the same bytes, so a
        // difference would come from the decoding, not from the compression.
        EXPECT_EQ(fixtures::pixels_of(ours), fixtures::pixels_of(theirs));
    }
}

// A queue of large artworks is read one file after another; once an image is let go, its
// pixels must go with it instead of staying behind in a cache of the image library.
TEST_F(ImageIoTest, PixelsOfImagesLetGoAreFreed) {
    const auto jpeg = fixtures::save(fixtures::gradient(1600, 1200), dir / "art.jpg");
    const auto png = fixtures::save(fixtures::gradient(1200, 1600), dir / "art.png");
    // Taken after the two files are written, so that memory used for making them does not count.
    // The figure covers what libvips allocates through its tracked allocator.
    const std::size_t before = vips_tracked_get_mem();
    for (const auto& path : {jpeg, png}) {
        SCOPED_TRACE(path.filename().string());
        // Both images are locals of the loop body and are let go at the end of each round. Asking
        // for the average makes libvips compute the pixels, since its images may otherwise stay
        // unevaluated and hold nothing worth freeing.
        const vips::VImage proxy = load_preview_proxy_image(path, 1000);
        EXPECT_GT(proxy.avg(), 0.0);
        const vips::VImage source = decode_image(path);
        EXPECT_GT(source.avg(), 0.0);
    }
    // Region buffers of a few rows may remain; a 1600 x 1200 picture is 5.8 MB.
    EXPECT_LT(vips_tracked_get_mem(), before + 512 * 1024);
}

TEST_F(ImageIoTest, TopDownBmpIsReadTheRightWayUp) {
    for (const bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        const auto path =
            fixtures::write_bytes(dir / "rows.bmp", fixtures::bmp24_bytes(30, 20, top_down));
        // A top-down BMP marks its row order with a negative height in the header, so the readers
        // must give 20 and not -20.
        EXPECT_EQ(read_image_size(path), (ImageSize{30, 20}));
        EXPECT_EQ(verify_image(path), (ImageSize{30, 20}));
        const vips::VImage image = decode_image(path);
        EXPECT_EQ(fixtures::pixel(image, 0, 0), (std::vector<double>{255, 0, 0}));
        EXPECT_EQ(fixtures::pixel(image, 29, 19), (std::vector<double>{20, 120, 220}));
        // The 30 x 20 picture fits in the box of 1000 and is not enlarged, so pixel 0, 0 of the
        // proxy is still the red corner of the source.
        const vips::VImage proxy = load_preview_proxy_image(path, 1000);
        EXPECT_GT(fixtures::pixel(proxy, 0, 0)[0], 200);
    }
}

// Run-length coded rows of w pixels: each row a literal of three pixels, then runs,
// then an end-of-row code; the last row ends the picture instead. RLE4 packs two
// pixels into each byte.
std::vector<char> run_length_rows(int w, int h, bool four_bit) {
    std::vector<char> data;
    for (int y = 0; y < h; ++y) {
        // In RLE8 a zero byte followed by a count opens a literal. Three is the shortest one
        // possible, because 0 followed by 0, 1 or 2 is a control code. The last byte pads the
        // three pixels to an even length.
        data.insert(data.end(), {0, 3, 1, 2, 3, 0});  // literal: 3 pixels (padded)
        if (four_bit) {
            data.resize(data.size() - 2);
            data.insert(data.end(), {0x12, 0x30});  // 3 nibbles, padded to two bytes
        }
        // A run stores its length in one byte, so long rows need several runs. For w = 400 the
        // literal leaves 397 pixels, coded as runs of 200 and 197, after which left is negative
        // and the loop ends.
        for (int left = w - 3; left > 0; left -= 200) {
            data.push_back(static_cast<char>(std::min(left, 200)));
            data.push_back(static_cast<char>(four_bit ? 0x45 : y % 200));
        }
        // The pair 0, 0 ends a row and 0, 1 ends the picture. An RLE8 row of 400 pixels thus takes
        // 6 + 4 + 2 = 12 bytes, and 300 rows take 3600; the cuts made in the test below depend on
        // this.
        data.insert(data.end(), {0, static_cast<char>(y + 1 == h ? 1 : 0)});
    }
    return data;
}

TEST_F(ImageIoTest, BmpPixelDataMustReachTheLastRow) {
    std::vector<char> palette(256 * 4);
    for (int i = 0; i < 256; ++i) {
        // Palette entries are four bytes with blue first, so index i becomes blue of strength i
        // and the other channels stay 0.
        palette[static_cast<std::size_t>(i) * 4] = static_cast<char>(i);
    }
    const std::vector<char> rle8 = run_length_rows(400, 300, false);
    const std::vector<char> rle4 = run_length_rows(400, 300, true);
    auto first = [](const std::vector<char>& v, std::size_t n) {
        return std::vector<char>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
    };
    // Half of 3600 bytes is 1800, exactly 150 whole rows. The end-of-picture code that follows is
    // well formed, so the file must be refused for the missing rows and not for a broken code.
    std::vector<char> early_end = first(rle8, rle8.size() / 2);
    early_end.insert(early_end.end(), {0, 1});
    // Runs to the end of the first row, then a skip past the last row.
    std::vector<char> skips = first(rle8, rle8.size() / 300 - 2);
    // The code 0, 2 is followed by a step right and a step in rows. One byte holds at most 255
    // rows, so two skips are used: 255 + 50 = 305 rows from row 0, beyond the last row, 299.
    // Skipped pixels count as covered, so this file is accepted.
    skips.insert(skips.end(), {0, 2, 0, static_cast<char>(255), 0, 2, 0, 50});
    // About 1 KB of runs under a header claiming 10000 x 11999 pixels.
    std::vector<char> bomb;
    // 500 runs of 255 cover 127,500 pixels, about a thousandth of the 119,990,000 claimed.
    for (int i = 0; i < 500; ++i) {
        bomb.insert(bomb.end(), {static_cast<char>(255), 7});
    }
    const std::vector<char> plain = fixtures::bmp24_bytes(30, 20, true);
    struct Case {
        const char* name;
        std::vector<char> bytes;
        bool accepted;
    };
    // After the bit depth comes the BMP compression code, 1 for RLE8 and 2 for RLE4. A 4-bit
    // picture has 16 colours, hence the first 64 bytes of the palette. Cutting RLE8 at 1000 bytes
    // leaves 83 whole rows. The uncompressed case loses 10 bytes, less than one row, so a
    // shortfall in the last row alone is enough for a refusal.
    const Case cases[] = {
        {"RLE8 whole", fixtures::bmp_bytes(400, 300, 8, 1, palette, rle8), true},
        {"RLE4 whole", fixtures::bmp_bytes(400, 300, 4, 2, first(palette, 64), rle4), true},
        {"RLE8 skipping to its end", fixtures::bmp_bytes(400, 300, 8, 1, palette, skips), true},
        {"RLE8 cut short", fixtures::bmp_bytes(400, 300, 8, 1, palette, first(rle8, 1000)), false},
        {"RLE4 cut short",
         fixtures::bmp_bytes(400, 300, 4, 2, first(palette, 64), first(rle4, rle4.size() - 5)),
         false},
        {"RLE8 ending the picture half way",
         fixtures::bmp_bytes(400, 300, 8, 1, palette, early_end), false},
        {"RLE8 header bomb", fixtures::bmp_bytes(10000, 11999, 8, 1, palette, bomb), false},
        {"top-down rows cut short", first(plain, plain.size() - 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = fixtures::write_bytes(dir / "case.bmp", c.bytes);
        if (c.accepted) {
            // The accepted cases are 400 pixels wide, so the width is written out instead of being
            // kept in the table.
            EXPECT_EQ(verify_image(path).width, 400);
            EXPECT_EQ(decode_image(path).width(), 400);
        } else {
            EXPECT_EQ(failure_of([&] { verify_image(path); }), "BMP pixel data is truncated");
            EXPECT_EQ(failure_of([&] { decode_image(path); }), "BMP pixel data is truncated");
        }
    }
}

TEST_F(ImageIoTest, LibvipsWarningsNeverReachStderr) {
    // libvips warns about the JFIF revision on every read of this file's header, and
    // about the tiles it could not make of a cut file.
    const auto odd = fixtures::write_bytes(
        dir / "odd.jpg",
        fixtures::with_jpeg_segment(fixtures::jpeg_bytes(fixtures::noise(64, 48)), 0xE0, kJfif201));
    // A cut copy of the file with the odd revision, so reading it gives cause for both kinds of
    // warning. The files are made before the capture begins, so output from making them is not
    // counted.
    const auto cut = fixtures::truncated_copy(odd, dir / "cut.jpg");
    ::testing::internal::CaptureStderr();
    read_image_size(odd);
    verify_image(odd);
    decode_image(odd);
    load_preview_proxy_image(odd, 32);
    // The failing reads belong inside the capture too: a warning raised on the way to an exception
    // must be kept off stderr just as one from a successful read.
    EXPECT_THROW(load_preview_proxy_image(cut, 32), std::runtime_error);
    EXPECT_THROW(decode_image(cut), std::runtime_error);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), IsEmpty());
}

TEST_F(ImageIoTest, LibvipsWarningsGoToTheCollectorOfTheirOwnThread) {
    const std::vector<char> odd =
        fixtures::with_jpeg_segment(fixtures::jpeg_bytes(fixtures::noise(64, 48)), 0xE0, kJfif201);
    const auto path = fixtures::write_bytes(dir / "odd.jpg", odd);
    // libvips warns when it lets go of the header it read: a loader run outside its
    // operation cache, which would keep the image.
    auto read_header = [&] {
        VipsOperation* op = vips_operation_new("jpegload");
        // GObject copies the string into the property, so the temporary from path_to_utf8 need not
        // outlive this statement.
        g_object_set(op, "filename", path_to_utf8(path).c_str(), nullptr);
        EXPECT_EQ(vips_object_build(VIPS_OBJECT(op)), 0);
        // Building the operation leaves references on its outputs. They have to be dropped as well
        // as the operation itself, or the header stays alive and the warning awaited here is not
        // given.
        vips_object_unref_outputs(VIPS_OBJECT(op));
        g_object_unref(op);
    };
    // Stays in place for the whole test. It must get nothing from the other thread, nothing while
    // a nested collector is active on its own thread, and warnings again once that one is gone.
    const VipsWarningCollector here;
    {
        // The thread is joined at the end of the block, so its read is over before the outer
        // collector is examined.
        std::jthread elsewhere([&] {
            const VipsThreadScope scope;
            read_header();
        });
    }
    EXPECT_THAT(here.warnings(), IsEmpty());
    {
        const VipsWarningCollector inner;
        read_header();
        EXPECT_THAT(inner.warnings(), Contains(HasSubstr("unknown JFIF revision number 2.01")));
    }
    EXPECT_THAT(here.warnings(), IsEmpty());  // the innermost collector took them
    // Read twice so that the exact list below also proves that repeated warnings are merged.
    read_header();
    read_header();
    EXPECT_THAT(here.warnings(), Contains(HasSubstr("unknown JFIF revision number 2.01")));
    // Each distinct line once, though libvips repeats its error buffer in every message.
    EXPECT_THAT(here.warnings(),
                ::testing::ElementsAre("read gave 1 warnings",
                                       "VipsJpeg: Warning: unknown JFIF revision number 2.01"));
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
    // An opaque 16-bit picture whose alpha is 65535. It must come out as 255, so the alpha has to
    // be scaled down with the colours and not clipped or left out.
    const vips::VImage rgba16 =
        (vips::VImage::black(400, 300, vips::VImage::option()->set("bands", 4)) +
         std::vector<double>{65535, 32768, 0, 65535})
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    // The longer side is brought to the box and the other follows: 400 x 300 in 100 is scaled by
    // 0.25 to 100 x 75. The 60 x 40 picture is already inside its box of 1000 and keeps its size.
    // The 16-bit grey source comes back with three bands.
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
    EXPECT_THROW(load_preview_proxy_image(cut, 100), std::runtime_error);
}

TEST_F(ImageIoTest, PreviewIsUprightForTurnedAndBmpSources) {
    // Stored 400 x 200 and displayed 200 x 400, so the box of 100 limits the height and gives 50 x
    // 100. Fitting before turning, without swapping the sides, would give 100 x 50.
    const auto turned = fixtures::jpeg_with_orientation(dir / "turned.jpg", 400, 200);
    const vips::VImage proxy = load_preview_proxy_image(turned, 100);
    EXPECT_EQ((ImageSize{proxy.width(), proxy.height()}), (ImageSize{50, 100}));
    const vips::VImage bmp = load_preview_proxy_image(fixtures::bmp(dir / "a.bmp", 300, 150), 100);
    EXPECT_EQ((ImageSize{bmp.width(), bmp.height()}), (ImageSize{100, 50}));
    EXPECT_EQ(bmp.bands(), 3);
}

// A w x h picture of Display P3 (184, 50, 41), which is sRGB (200, 30, 30), tagged with
// its profile.
vips::VImage flat_p3(int w, int h) {
    return fixtures::with_profile(
        (vips::VImage::black(w, h, vips::VImage::option()->set("bands", 3)) +
         std::vector<double>{184, 50, 41})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
        fixtures::builtin_profile("p3"));
}

// The preview is drawn without colour management, so a wide-gamut artwork is shown
// converted to sRGB (and untagged, so that the matte around it stays its sRGB code).
TEST_F(ImageIoTest, PreviewOfAWideGamutArtworkIsInSrgb) {
    const vips::VImage proxy =
        load_preview_proxy_image(fixtures::save(flat_p3(64, 48), dir / "p3.png"), 32);
    EXPECT_EQ(proxy.get_typeof(VIPS_META_ICC_NAME), 0u);
    // Dropping the profile without converting would leave about 184, 50, 41, which is 16 off in
    // red and 20 off in green, well outside the tolerance of 2.
    const std::vector<double> seen = fixtures::pixel(proxy, 10, 10);
    EXPECT_NEAR(seen[0], 200, 2);
    EXPECT_NEAR(seen[1], 30, 2);
    EXPECT_NEAR(seen[2], 30, 2);
}

// A cancelled export stops the decoding of its source instead of waiting for it: a
// progress report that throws ends the decoding there, whatever the format.
TEST_F(ImageIoTest, ProgressThatThrowsAbandonsTheDecoding) {
    for (const char* name : {"a.jpg", "a.png"}) {
        SCOPED_TRACE(name);
        const auto path = fixtures::save(fixtures::gradient(300, 600), dir / name);
        // Starts at -1 so that a callback that was never called differs from one told of row 0.
        int last = -1;
        const DecodeProgress give_up = [&](const vips::VImage&, int rows) {
            last = rows;
            // A report of 0 rows comes before any pixels are ready, so throwing waits for the
            // first finished rows. This puts the stop in the middle of the decoding and not ahead
            // of it.
            if (rows > 0) {
                throw std::runtime_error("given up");
            }
        };
        EXPECT_THROW((void)decode_image(path, MAX_CANVAS_PIXELS, give_up), std::runtime_error);
        EXPECT_GT(last, 0);
        EXPECT_LT(last, 600) << "stopped before the last rows";
    }
}

TEST_F(ImageIoTest, VerifyHandsBackTheJpegItDecodedAtAnEighthAsTheProxyShowsIt) {
    struct Case {
        std::filesystem::path path;
        // For 161 x 96 the sides are 161 / 8 = 20.1, rounded up to 21, and 96 / 8 = 12. The turned
        // file is stored 160 x 96, giving 20 x 12, which becomes 12 x 20 once upright.
        ImageSize handed;            // upright, each side an eighth rounded up
        std::vector<double> middle;  // the colour in its middle, when known
    };
    const Case cases[] = {
        {fixtures::save(fixtures::gradient(161, 96), dir / "plain.jpg"), {21, 12}, {}},
        {fixtures::jpeg_with_orientation(dir / "turned.jpg", 160, 96), {12, 20}, {}},
        {fixtures::save(flat_p3(160, 96), dir / "p3.jpg"), {20, 12}, {200, 30, 30}},
    };
    for (const Case& c : cases) {
        std::vector<vips::VImage> handed;
        // The size returned must not depend on whether a receiver is given. The second call has
        // none, so exactly one picture is expected in the list.
        EXPECT_EQ(verify_image(c.path, MAX_CANVAS_PIXELS,
                               [&](const vips::VImage& reduced) { handed.push_back(reduced); }),
                  verify_image(c.path));
        ASSERT_EQ(handed.size(), 1u) << c.path;
        const vips::VImage& reduced = handed.front();
        EXPECT_EQ((ImageSize{reduced.width(), reduced.height()}), c.handed) << c.path;
        EXPECT_EQ(reduced.bands(), 3) << c.path;
        EXPECT_EQ(reduced.format(), VIPS_FORMAT_UCHAR) << c.path;
        EXPECT_EQ(reduced.get_typeof(VIPS_META_ICC_NAME), 0u) << c.path;
        // Turned and converted as the proxy is: the proxy shrunk to the same size is
        // the same picture, give or take the resampling.
        const vips::VImage proxy = load_preview_proxy_image(c.path);
        // Rounding up makes the two scales differ, so the vertical one is given separately: for a
        // proxy of 161 x 96 they are 21 / 161, about 0.130, and 12 / 96 = 0.125. A single scale
        // could miss the size needed for the comparison.
        const vips::VImage shrunk =
            proxy.resize(static_cast<double>(reduced.width()) / proxy.width(),
                         vips::VImage::option()->set(
                             "vscale", static_cast<double>(reduced.height()) / proxy.height()));
        EXPECT_LE((shrunk.cast(VIPS_FORMAT_INT) - reduced.cast(VIPS_FORMAT_INT)).abs().max(), 12)
            << c.path;
        // An empty middle means that no colour is known, and the loop then runs zero times.
        for (std::size_t b = 0; b < c.middle.size(); ++b) {
            EXPECT_NEAR(fixtures::pixel(reduced, reduced.width() / 2, reduced.height() / 2)[b],
                        c.middle[b], 3)
                << c.path;
        }
    }

    // Neither call may raise the count: the PNG is valid but not a JPEG, and the cut JPEG is
    // refused. A receiver therefore gets no picture from a file that fails verification.
    int calls = 0;
    auto count = [&](const vips::VImage&) { ++calls; };
    verify_image(fixtures::save(fixtures::gradient(64, 48), dir / "a.png"), MAX_CANVAS_PIXELS,
                 count);
    const std::filesystem::path cut = fixtures::truncated_copy(cases[0].path, dir / "cut.jpg");
    EXPECT_THROW(verify_image(cut, MAX_CANVAS_PIXELS, count), std::runtime_error);
    EXPECT_EQ(calls, 0);
}

TEST_F(ImageIoTest, PreviewProxySizeIsTheProxysWithoutDecodingIt) {
    // Small boxes keep the files small while the JPEGs still shrink on load.
    struct Case {
        std::filesystem::path path;
        int box;
    };
    // Uneven sizes make the rounding matter: 803 x 535 in a box of 100 gives a height of 535 * 100
    // / 803 = 66.6. The size worked out from the header must round as the real proxy does,
    // including where a JPEG is shrunk while loading or its sides are swapped.
    const Case cases[] = {
        {fixtures::save(fixtures::gradient(803, 535), dir / "wide.jpg"), 100},
        {fixtures::jpeg_with_orientation(dir / "turned.jpg", 601, 401), 100},
        {fixtures::save(fixtures::gradient(80, 61), dir / "small.jpg"), 100},
        {fixtures::save(fixtures::gradient(333, 250, 4), dir / "alpha.png"), 64},
        {fixtures::bmp(dir / "a.bmp", 301, 150), 100},
    };
    for (const Case& c : cases) {
        const vips::VImage proxy = load_preview_proxy_image(c.path, c.box);
        EXPECT_EQ(preview_proxy_size(c.path, c.box), (ImageSize{proxy.width(), proxy.height()}))
            << c.path;
    }
    // Pixel data that cannot be decoded: only the headers are read.
    EXPECT_EQ(preview_proxy_size(fixtures::png_header_only(dir / "empty.png", 4000, 3000)),
              (ImageSize{1000, 750}));
    // An impossible box is the caller's mistake and has its own exception type.
    // std::invalid_argument does not derive from std::runtime_error, so handlers for unreadable
    // files do not catch it.
    EXPECT_THROW(preview_proxy_size(cases[0].path, 0), std::invalid_argument);
}

TEST_F(ImageIoTest, ReplacedFileIsReadAfresh) {
    // One name is used for two pictures of different size. libvips can answer a repeated load of
    // the same name from its operation cache, and a stale answer would show here as 30 instead of
    // 50.
    const auto path = dir / "art.png";
    fixtures::save(fixtures::gradient(30, 20), path);
    EXPECT_EQ(read_image_size(path), (ImageSize{30, 20}));
    EXPECT_EQ(decode_image(path).width(), 30);
    fixtures::save(fixtures::gradient(50, 40), path);
    EXPECT_EQ(read_image_size(path), (ImageSize{50, 40}));
    EXPECT_EQ(decode_image(path).width(), 50);
}

}  // namespace
}  // namespace vantoline_core
