#include "core/encoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/jpeg_strips.h"
#include "core/presets.h"

namespace vantoline_core {

namespace {

constexpr const char* kIccField = "icc-profile-data";

// libvips keeps resolution in pixels per millimetre; 300 / 25.4 is what makes pngsave
// write 11811 px/m.
constexpr double kPixelsPerMm = DPI_TARGET / 25.4;

// PNG: adaptive per-row filtering is what shrinks photographic PNGs (on a 6000x4000
// enlargement it halves the file against libvips' unfiltered default), while zlib
// levels above 4 cost two to three times the time for a few percent more.
constexpr int kPngCompression = 4;

struct BlobUnref {
    void operator()(VipsBlob* blob) const { vips_area_unref(VIPS_AREA(blob)); }
};
using BlobPtr = std::unique_ptr<VipsBlob, BlobUnref>;

Bytes blob_bytes(VipsBlob* raw) {
    const BlobPtr blob(raw);
    std::size_t length = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob.get(), &length));
    return Bytes(data, data + length);
}

// The colour space an ICC profile describes (header bytes 16..19, e.g. "RGB ", "GRAY").
std::string icc_colour_space(const vips::VImage& img) {
    if (img.get_typeof(kIccField) == 0) {
        return {};
    }
    std::size_t length = 0;
    const auto* data = static_cast<const char*>(img.get_blob(kIccField, &length));
    if (length < 128) {
        return {};
    }
    return std::string(data + 16, 4);
}

// A profile only helps when it describes the pixels written: a grey or CMYK profile
// beside RGB samples would make every reader misinterpret the colours.
bool icc_matches(const vips::VImage& img, int colour_bands) {
    return icc_colour_space(img) == (colour_bands >= 3 ? "RGB " : "GRAY");
}

// A copy whose only metadata is the ICC profile (when kept) and a 300 DPI resolution.
// EXIF, XMP, IPTC and text comments of the source must not leak into sold files.
vips::VImage print_copy(const vips::VImage& img, bool keep_icc) {
    vips::VImage out =
        img.copy(vips::VImage::option()->set("xres", kPixelsPerMm)->set("yres", kPixelsPerMm));
    gchar** fields = vips_image_get_fields(out.get_image());
    for (gchar** f = fields; *f != nullptr; ++f) {
        if (!keep_icc || std::strcmp(*f, kIccField) != 0) {
            out.remove(*f);  // header fields such as "width" are not removable; ignored
        }
    }
    g_strfreev(fields);
    return out;
}

vips::VImage to_rgb8(const vips::VImage& img) {
    vips::VImage out = img;
    if (out.guess_interpretation() == VIPS_INTERPRETATION_CMYK) {
        out = out.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    // A JPEG holds no alpha: an RGBA or grey+alpha input loses its alpha band (callers
    // that want a background flatten before encoding).
    if (out.bands() == 2) {
        out = out[0];
    } else if (out.bands() > 3) {
        out = out.extract_band(0, vips::VImage::option()->set("n", 3));
    }
    const VipsInterpretation source = out.guess_interpretation();
    const bool device_values =
        source == VIPS_INTERPRETATION_sRGB || source == VIPS_INTERPRETATION_B_W ||
        source == VIPS_INTERPRETATION_RGB16 || source == VIPS_INTERPRETATION_GREY16 ||
        source == VIPS_INTERPRETATION_MULTIBAND;  // unlabelled pixels are taken as sRGB
    if (!device_values) {
        out = out.colourspace(VIPS_INTERPRETATION_sRGB);  // Lab, XYZ, scRGB, ...
    } else if (out.format() == VIPS_FORMAT_USHORT) {
        out = (out >> 8).cast(VIPS_FORMAT_UCHAR);  // 16-bit: the high byte
    }
    if (out.format() != VIPS_FORMAT_UCHAR) {
        out = out.cast(VIPS_FORMAT_UCHAR);
    }
    if (out.bands() == 1) {
        out = vips::VImage::bandjoin(std::vector<vips::VImage>{out, out, out});
    }
    return out.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void append_marker(Bytes& out, std::uint8_t marker, std::size_t payload_length) {
    const std::size_t length = payload_length + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
}

// JFIF 1.01, density in dots per inch, no thumbnail.
void append_jfif_app0(Bytes& out) {
    append_marker(out, 0xE0, 14);
    const std::uint8_t hi = DPI_TARGET >> 8;
    const std::uint8_t lo = DPI_TARGET & 0xFF;
    out.insert(out.end(), {'J', 'F', 'I', 'F', 0, 1, 1, 1, hi, lo, hi, lo, 0, 0});
}

// The ICC profile as APP2 "ICC_PROFILE" segments (a segment holds at most 65519 bytes
// of profile after its 14-byte identifier).
void append_icc_app2(Bytes& out, const std::uint8_t* profile, std::size_t length) {
    constexpr std::size_t kChunk = 65519;
    const std::size_t count = (length + kChunk - 1) / kChunk;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t begin = i * kChunk;
        const std::size_t size = std::min(kChunk, length - begin);
        append_marker(out, 0xE2, 14 + size);
        static constexpr char kId[] = "ICC_PROFILE";  // with its terminating NUL
        out.insert(out.end(), kId, kId + sizeof kId);
        out.push_back(static_cast<std::uint8_t>(i + 1));
        out.push_back(static_cast<std::uint8_t>(count));
        out.insert(out.end(), profile + begin, profile + begin + size);
    }
}

Bytes encode_jpeg(const vips::VImage& img, int quality, const ParallelFor& parallel) {
    const vips::VImage rgb = to_rgb8(img);
    // Only the two headers that belong in a print file: JFIF with the density (the
    // resolution readers look for first) and the ICC profile. EXIF, XMP and comments
    // of the source never reach the encoder.
    Bytes headers;
    append_jfif_app0(headers);
    if (icc_matches(rgb, 3)) {
        std::size_t length = 0;
        const auto* profile = static_cast<const std::uint8_t*>(rgb.get_blob(kIccField, &length));
        append_icc_app2(headers, profile, length);
    }
    return encode_jpeg_strips(rgb, quality, headers, parallel);
}

Bytes encode_png(const vips::VImage& img) {
    vips::VImage own = img;
    if (own.guess_interpretation() == VIPS_INTERPRETATION_CMYK) {
        own = own.colourspace(VIPS_INTERPRETATION_sRGB);  // PNG has no CMYK mode
    }
    const int colour_bands = own.has_alpha() ? own.bands() - 1 : own.bands();
    const vips::VImage tagged = print_copy(own, icc_matches(own, colour_bands));
    return blob_bytes(tagged.pngsave_buffer(vips::VImage::option()
                                                ->set("compression", kPngCompression)
                                                ->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)
                                                ->set("strip", false)));
}

}  // namespace

Bytes _encode_image_bytes(const vips::VImage& img, std::string_view fmt, int jpg_quality,
                          const ParallelFor& parallel) {
    if (fmt == "png") {
        return encode_png(img);
    }
    return encode_jpeg(img, jpg_quality, parallel);
}

}  // namespace vantoline_core
