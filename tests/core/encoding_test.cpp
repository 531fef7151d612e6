// 300-DPI encoding: read back what was written, both through libvips and by looking at the
// JPEG markers and PNG chunks themselves (readers disagree on where DPI lives).
#include "core/encoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vantoline_core {
namespace {

using vips::VImage;

// Builds small synthetic sources, encodes them with _encode_image_bytes and judges the result
// twice: decoded again through load, and taken apart byte by byte with jpeg_segments and
// png_chunks. The builders work on copies, so tests can chain them to attach a profile or foreign
// metadata without altering the image they started from. The tests share no state. Resolutions are
// compared in pixels per millimetre, the unit libvips keeps them in, so 300 DPI is 300 / 25.4,
// about 11.811.
constexpr double kPpmm300 = 300.0 / 25.4;

// A 3-band 8-bit gradient with some detail, so that JPEG quality shows in the size.
VImage gradient_rgb(int w = 64, int h = 48) {
    // xyz yields a two-band image in which each pixel holds its own coordinates: band 0 is x and
    // band 1 is y.
    const VImage xy = VImage::xyz(w, h);
    // Scaling by 255 / w keeps the ramp inside eight bits. At the default width of 64 the last
    // column is 63 * 255 / 64, about 251, so the cast below has nothing to clip.
    const VImage x = xy[0] * (255.0 / w);
    const VImage y = xy[1] * (255.0 / h);
    return x.bandjoin(y)
        .bandjoin((x + y) / 2)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A copy of `img` with `bytes` attached as the metadata field `name`.
VImage with_blob(const VImage& img, const char* name, const Bytes& bytes) {
    // The field is set on a copy because metadata belongs to the image object: setting it on `img`
    // itself would change the caller's source.
    VImage out = img.copy();
    vips_image_set_blob_copy(out.get_image(), name, bytes.data(), bytes.size());
    return out;
}

// Attaches a profile that libvips loads by name, such as "srgb", "p3" or "cmyk". The samples are
// not converted, so the caller has to pass pixels that suit the profile.
VImage with_profile(const VImage& img, const char* name) {
    VipsBlob* blob = VImage::profile_load(name);
    std::size_t length = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &length));
    VImage out = with_blob(img, "icc-profile-data", Bytes(data, data + length));
    // The loaded blob belongs to this function and is released here, after its bytes have been
    // copied twice: into Bytes and into the image.
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// Returns the attached profile, or empty Bytes when there is none. The type is asked for first
// because get_blob throws on a missing field. The data is copied, as the pointer belongs to the
// image.
Bytes profile_bytes(const VImage& img) {
    if (img.get_typeof("icc-profile-data") == 0) {
        return {};
    }
    std::size_t length = 0;
    const auto* data = static_cast<const std::uint8_t*>(img.get_blob("icc-profile-data", &length));
    return Bytes(data, data + length);
}

// Sends the profile through a 1x1 image, so the expected bytes are the very ones with_profile
// attaches to a source.
Bytes named_profile(const char* name) {
    return profile_bytes(with_profile(VImage::black(1, 1), name));
}

// Decoded at once: the loader reads from `bytes`, which may be a temporary.
VImage load(const Bytes& bytes) {
    return VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

// One marker segment of a JPEG header. `marker` is the byte after 0xFF, for example 0xE0 for APP0
// or 0xDB for a quantisation table.
struct Segment {
    std::uint8_t marker = 0;
    Bytes payload;  // without marker and length
};

// JPEG header segments from SOI up to and including the first SOF (or SOS).
std::vector<Segment> jpeg_segments(const Bytes& jpg) {
    std::vector<Segment> out;
    // SOI is a bare two-byte marker without a length, so the first segment starts at offset 2.
    std::size_t pos = 2;
    // Two marker bytes and two length bytes must be present before they are read. Any byte other
    // than 0xFF where a marker is due ends the walk.
    while (pos + 4 <= jpg.size() && jpg[pos] == 0xFF) {
        const std::uint8_t marker = jpg[pos + 1];
        // The length is big-endian and counts its own two bytes but not the marker. A JFIF header
        // with length 0x0010 therefore has 14 payload bytes, from pos + 4 up to pos + 18.
        const std::size_t length = (std::size_t{jpg[pos + 2]} << 8) | jpg[pos + 3];
        out.push_back({marker, Bytes(jpg.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                     jpg.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length))});
        // The check follows the push, so the frame header itself is part of the result. Walking on
        // past SOS would misread compressed data as segments.
        if (marker == 0xDA || (marker >= 0xC0 && marker <= 0xC2)) {
            break;
        }
        pos += 2 + length;
    }
    return out;
}

// One PNG chunk: its four-letter type and its data, without the length field and the checksum.
struct Chunk {
    std::string type;
    Bytes data;
};

// Splits a PNG into its chunks, starting after the 8-byte signature. The checksums are stepped
// over, not verified.
std::vector<Chunk> png_chunks(const Bytes& png) {
    std::vector<Chunk> out;
    std::size_t pos = 8;
    // 12 is the size of a chunk without data: length, type and checksum at 4 bytes each. The
    // closing IEND is such a chunk, so it still satisfies the condition at the very end of the
    // file.
    while (pos + 12 <= png.size()) {
        const std::size_t length = (std::size_t{png[pos]} << 24) |
                                   (std::size_t{png[pos + 1]} << 16) |
                                   (std::size_t{png[pos + 2]} << 8) | png[pos + 3];
        const auto begin = png.begin() + static_cast<std::ptrdiff_t>(pos + 8);
        out.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(pos + 4), begin),
                       Bytes(begin, begin + static_cast<std::ptrdiff_t>(length))});
        // The length field counts the data alone. A pHYs chunk with 9 data bytes moves the
        // position by 21.
        pos += 12 + length;
    }
    return out;
}

// Reads the big-endian integer PNG uses, starting at `at`; four bytes must be there. For example
// 00 00 2E 23 gives 11811.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A source as a camera or editor delivers it: EXIF (with its own resolution), XMP and a
// text comment attached.
VImage with_foreign_metadata(const VImage& img) {
    // The round trip through JPEG is what gives the image its EXIF block; KeepOnlyTheIccProfile
    // asserts that it is there before relying on it.
    VipsBlob* jpg = img.jpegsave_buffer(VImage::option()->set("Q", 90));
    // copy_memory decodes now, because the buffer the loader reads from is released on the next
    // line.
    VImage loaded = VImage::jpegload_buffer(jpg).copy_memory();
    vips_area_unref(VIPS_AREA(jpg));
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    VImage out =
        with_blob(loaded.copy(VImage::option()->set("xres", 72 / 25.4)->set("yres", 72 / 25.4)),
                  "xmp-data", Bytes(xmp.begin(), xmp.end()));
    // libvips keeps PNG text under field names of this pattern and would write them back as text
    // chunks, so this one shows whether the encoder drops them.
    out.set("png-comment-0-Author", "Someone");
    return out;
}

// ImageMagick reads the JFIF header as most print shops' tools do.
std::string identify_density(const Bytes& bytes, const char* suffix) {
    // Without the tool a fixed marker text is returned, which lets the caller skip the check
    // instead of failing on machines that lack ImageMagick.
    if (std::system("command -v identify >/dev/null 2>&1") != 0) {
        return "no identify";
    }
    // The process id keeps test processes that run side by side from overwriting each other's
    // file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("vantoline_enc_" + std::to_string(::getpid()) + suffix);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // file is complete before identify opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const std::string command = "identify -format '%x %y %U' '" + file.string() + "'";
    std::string out;
    // If the pipe cannot be opened, `out` stays empty. That differs from the "no identify" text,
    // so the caller's comparison fails rather than being skipped.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        ::pclose(p);
    }
    std::filesystem::remove(file);
    return out;
}

TEST(EncodeJpeg, WritesJfif300DpiRightAfterSoi) {
    const Bytes jpg = _encode_image_bytes(gradient_rgb(), "jpg", 94);
    ASSERT_GE(jpg.size(), 20U);
    // SOI, then APP0 with length 16, "JFIF" and its NUL, version 1.1, unit 1 (dots per inch), the
    // density 0x012C = 300 for x and y, and a 0x0 thumbnail.
    const Bytes expected = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                            0x00, 0x01, 0x01, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};
    EXPECT_EQ(Bytes(jpg.begin(), jpg.begin() + 20), expected);

    // Exactly one APP0 is expected, since a second one could hand readers a competing density.
    int app0 = 0;
    for (const Segment& s : jpeg_segments(jpg)) {
        app0 += s.marker == 0xE0;
    }
    EXPECT_EQ(app0, 1);

    const VImage back = load(jpg);
    EXPECT_NEAR(back.xres(), kPpmm300, 1e-3);
    EXPECT_NEAR(back.yres(), kPpmm300, 1e-3);
    const std::string density = identify_density(jpg, ".jpg");
    if (density != "no identify") {
        EXPECT_EQ(density, "300 300 PixelsPerInch");
    }
}

TEST(EncodeJpeg, IsBaselineFourFourFourAtTheGivenQuality) {
    // Standard libjpeg tables scaled for the quality: the luminance DC divisor is 16
    // scaled by (200 - 2q) / 100.
    const std::map<int, int> dc_divisor = {{75, 8}, {94, 2}, {98, 1}};
    // The divisors follow from that formula by rounding: quality 75 gives 16 * 50 / 100 = 8,
    // quality 94 gives 1.92 and so 2, quality 98 gives 0.64 and so 1.
    for (const auto& [quality, divisor] : dc_divisor) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        const Bytes jpg = _encode_image_bytes(gradient_rgb(), "jpg", quality);
        bool saw_dqt = false;
        bool saw_sof = false;
        for (const Segment& s : jpeg_segments(jpg)) {
            // Just the first table segment is examined, because the luminance table is expected at
            // its start. Its first payload byte holds the table number in the low four bits, and
            // the DC divisor follows.
            if (s.marker == 0xDB && !saw_dqt) {
                saw_dqt = true;
                ASSERT_GE(s.payload.size(), 2U);
                EXPECT_EQ(s.payload[0] & 0x0F, 0);  // table 0: luminance
                EXPECT_EQ(s.payload[1], divisor);
            }
            if (s.marker >= 0xC0 && s.marker <= 0xC2) {
                saw_sof = true;
                // A frame header has 6 fixed bytes (precision, height, width, component count) and
                // 3 per component, so 15 for RGB input. The size is asserted before the loop
                // indexes into it.
                ASSERT_EQ(s.payload.size(), 6U + 3 * 3);
                EXPECT_EQ(s.payload[0], 8);  // 8 bits per sample
                EXPECT_EQ(s.payload[5], 3);  // three components
                for (int c = 0; c < 3; ++c) {
                    // The second byte of each component holds its sampling factors. 0x11 is 1x1,
                    // and the same value for all three means that chroma keeps full resolution.
                    EXPECT_EQ(s.payload[6 + 3 * c + 1], 0x11) << "component " << c;
                }
            }
        }
        EXPECT_TRUE(saw_dqt);
        EXPECT_TRUE(saw_sof);
    }
}

TEST(EncodeJpeg, ConvertsEveryModeToEightBitRgb) {
    const VImage rgb = gradient_rgb(32, 24);
    const VImage grey =
        rgb[1].copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const VImage alpha = (rgb[0] * 0).cast(VIPS_FORMAT_UCHAR);  // fully transparent
    struct Case {
        const char* label;
        VImage img;
        int expect_g;  // green of pixel (16, 12): alpha is dropped, never applied
    };
    // Green is the vertical ramp: row 12 of 24 is 127.5 before the cast. Blending the transparent
    // alpha over black or white would push it towards 0 or 255, far outside the tolerance of 4
    // used below.
    const int g = static_cast<int>(rgb.getpoint(16, 12)[1]);
    // The 16-bit cases multiply by 257 so that the full range is used: 255 becomes 65535 and 127
    // becomes 0x7F7F, whose high byte is again 127.
    const std::vector<Case> cases = {
        {"rgb", rgb, g},
        {"rgba", rgb.bandjoin(alpha), g},
        {"unlabelled",
         rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_MULTIBAND)), g},
        {"grey", grey, g},
        {"grey+alpha",
         grey.bandjoin(alpha).copy(
             VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)),
         g},
        {"rgb16",
         (rgb.cast(VIPS_FORMAT_USHORT) * 257)
             .cast(VIPS_FORMAT_USHORT)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
         g},
        {"grey16",
         (grey.cast(VIPS_FORMAT_USHORT) * 257)
             .cast(VIPS_FORMAT_USHORT)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16)),
         g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const VImage back = load(_encode_image_bytes(c.img, "jpg", 95));
        EXPECT_EQ(back.bands(), 3);
        EXPECT_EQ(back.format(), VIPS_FORMAT_UCHAR);
        EXPECT_EQ(back.interpretation(), VIPS_INTERPRETATION_sRGB);
        EXPECT_EQ(back.width(), 32);
        EXPECT_NEAR(back.getpoint(16, 12)[1], c.expect_g, 4.0);
    }
}

TEST(EncodeJpeg, ConvertsCmykToRgbWithoutItsCmykProfile) {
    const VImage cmyk = with_profile(
        gradient_rgb(16, 16).icc_transform("cmyk", VImage::option()->set("input_profile", "srgb")),
        "cmyk");
    // Guards the source itself: without four bands the test would not exercise the CMYK
    // conversion.
    ASSERT_EQ(cmyk.bands(), 4);
    const VImage back = load(_encode_image_bytes(cmyk, "jpg", 90));
    EXPECT_EQ(back.bands(), 3);
    EXPECT_EQ(back.interpretation(), VIPS_INTERPRETATION_sRGB);
    // Both having no profile and having an RGB one are accepted. Bytes 16 to 19 of an ICC header
    // name the colour space of the data, so a leftover CMYK profile would show here.
    const Bytes profile = profile_bytes(back);
    EXPECT_TRUE(profile.empty() ||
                std::string(profile.begin() + 16, profile.begin() + 20) == "RGB ");
}

TEST(EncodeFormats, KeepOnlyTheIccProfile) {
    const VImage source = with_profile(with_foreign_metadata(gradient_rgb()), "p3");
    const Bytes p3 = named_profile("p3");
    // Makes sure there is EXIF to lose; otherwise its absence from the output would prove nothing.
    ASSERT_NE(source.get_typeof("exif-data"), 0U);

    const Bytes jpg = _encode_image_bytes(source, "jpg", 90);
    // Of the application segments just APP0 (JFIF) and APP2 (ICC) may appear. EXIF and XMP both
    // travel in APP1, so either one would be caught.
    for (const Segment& s : jpeg_segments(jpg)) {
        EXPECT_TRUE(s.marker < 0xE1 || s.marker > 0xEF || s.marker == 0xE2)
            << "unexpected APP" << (s.marker - 0xE0);
        EXPECT_NE(s.marker, 0xFE) << "comment segment";
    }
    const VImage jpg_back = load(jpg);
    EXPECT_EQ(profile_bytes(jpg_back), p3);
    EXPECT_EQ(jpg_back.get_typeof("exif-data"), 0U);
    EXPECT_EQ(jpg_back.get_typeof("xmp-data"), 0U);
    EXPECT_NEAR(jpg_back.xres(), kPpmm300, 1e-3);  // not the source's 72 DPI

    const Bytes png = _encode_image_bytes(source, "png", 0);
    std::vector<std::string> types;
    for (const Chunk& c : png_chunks(png)) {
        types.push_back(c.type);
    }
    // PNG holds EXIF in eXIf and text in the other three; XMP normally sits in iTXt.
    for (const char* foreign : {"eXIf", "tEXt", "zTXt", "iTXt"}) {
        EXPECT_EQ(std::count(types.begin(), types.end(), foreign), 0) << foreign;
    }
    EXPECT_EQ(std::count(types.begin(), types.end(), "iCCP"), 1);
    const VImage png_back = load(png);
    EXPECT_EQ(profile_bytes(png_back), p3);
    EXPECT_EQ(png_back.get_typeof("exif-data"), 0U);
}

TEST(EncodeJpeg, SplitsALargeProfileOverSeveralSegments) {
    // Profiles above 65519 bytes need several APP2 segments numbered 1..n of n.
    Bytes big = named_profile("srgb");
    // Zero padding brings the profile to a size that needs three segments: 65519 + 65519 + 18962 =
    // 150000.
    big.resize(150'000, 0);
    const VImage source = with_blob(gradient_rgb(), "icc-profile-data", big);

    const Bytes jpg = _encode_image_bytes(source, "jpg", 90);
    std::vector<std::pair<int, int>> numbering;
    for (const Segment& s : jpeg_segments(jpg)) {
        if (s.marker == 0xE2) {
            // Each piece starts with a 12-byte signature, its number and the total count, 14 bytes
            // before any profile data.
            ASSERT_GE(s.payload.size(), 14U);
            EXPECT_EQ(std::string(s.payload.begin(), s.payload.begin() + 12),
                      std::string("ICC_PROFILE\0", 12));
            numbering.emplace_back(s.payload[12], s.payload[13]);
        }
    }
    // The list is in file order, so this checks the numbering as well as the sequence of the
    // pieces.
    EXPECT_EQ(numbering, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(profile_bytes(load(jpg)), big);
}

TEST(EncodeJpeg, GreyProfileIsNotAttachedToRgbSamples) {
    // A grey profile beside the RGB samples the JPEG holds would misdescribe them.
    Bytes grey_profile = named_profile("srgb");
    // Offset 16 of the ICC header is the colour space field. Overwriting it makes the sRGB profile
    // declare itself grey, and the rest stays as it was.
    std::copy_n("GRAY", 4, grey_profile.begin() + 16);
    const VImage grey = with_blob(
        gradient_rgb()[0].copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W)),
        "icc-profile-data", grey_profile);

    EXPECT_TRUE(profile_bytes(load(_encode_image_bytes(grey, "jpg", 90))).empty());
    // The PNG keeps the grey mode, so the grey profile still fits it.
    EXPECT_EQ(profile_bytes(load(_encode_image_bytes(grey, "png", 0))), grey_profile);
}

TEST(EncodePng, KeepsOwnModeWith300DpiPhys) {
    const VImage rgb = gradient_rgb(40, 30);
    // Multiplying by 0 and adding 128 gives a constant half-transparent band of matching size, a
    // value that neither dropping nor flattening alpha would preserve.
    const VImage alpha = (rgb[0] * 0 + 128).cast(VIPS_FORMAT_UCHAR);
    struct Case {
        const char* label;
        VImage img;
        int bands;
    };
    const std::vector<Case> cases = {{"rgb", rgb, 3}, {"rgba", rgb.bandjoin(alpha), 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes png = _encode_image_bytes(c.img, "png", 94);
        bool saw_phys = false;
        for (const Chunk& chunk : png_chunks(png)) {
            if (chunk.type == "pHYs") {
                saw_phys = true;
                // pHYs holds two 4-byte densities and a unit byte, 9 bytes in all.
                ASSERT_EQ(chunk.data.size(), 9U);
                // PNG counts whole pixels per metre: 300 / 0.0254 = 11811.02, stored as 11811.
                // Read back that is 299.9994 DPI, hence the tolerance of 0.01 further down.
                EXPECT_EQ(be32(chunk.data, 0), 11811U);
                EXPECT_EQ(be32(chunk.data, 4), 11811U);
                EXPECT_EQ(chunk.data[8], 1);  // unit: metre
            }
        }
        EXPECT_TRUE(saw_phys);

        const VImage back = load(png);
        EXPECT_EQ(back.bands(), c.bands);
        EXPECT_EQ(back.format(), VIPS_FORMAT_UCHAR);
        EXPECT_NEAR(back.xres() * 25.4, 300.0, 0.01);
        EXPECT_NEAR(back.yres() * 25.4, 300.0, 0.01);
        // Lossless: every sample, alpha included, comes back unchanged.
        EXPECT_EQ((back - c.img).abs().max(), 0.0);
    }
}

TEST(EncodeFormats, OnlyExactlyPngMakesPng) {
    const VImage img = gradient_rgb(8, 8);
    // The PNG signature begins with 0x89 followed by "PNG", so bytes 1 and 2 are enough to tell it
    // from a JPEG.
    const auto starts_png = [](const Bytes& b) {
        return b.size() > 4 && b[1] == 'P' && b[2] == 'N';
    };
    EXPECT_TRUE(starts_png(_encode_image_bytes(img, "png", 90)));
    // The match is case-sensitive, and a name that is not recognised falls back to JPEG instead of
    // raising an error.
    for (const char* fmt : {"jpg", "PNG", "jpeg", ""}) {
        const Bytes out = _encode_image_bytes(img, fmt, 90);
        EXPECT_EQ(out[0], 0xFF) << fmt;
        EXPECT_EQ(out[1], 0xD8) << fmt;
    }
}

}  // namespace
}  // namespace vantoline_core
