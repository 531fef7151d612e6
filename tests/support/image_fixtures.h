// Small images for the engine and window suites: files written on the fly, and library
// images built from bytes or read back as bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <vips/vips8>

#include "core/util.h"

namespace fixtures {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() /
                ("vantoline-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // `relative` is UTF-8 with '/' separators; parent folders are created.
    fs::path operator/(std::string_view relative) const {
        fs::path p = path_ / vantoline_core::utf8_to_path(relative);
        fs::create_directories(p.parent_path());
        return p;
    }

  private:
    fs::path path_;
};

// A w x h sRGB image (uchar) with a horizontal gradient, so every row differs from
// black and a reduced copy keeps some structure.
inline vips::VImage gradient(int w, int h, int bands = 3) {
    vips::VImage x = vips::VImage::xyz(w, h).extract_band(0);
    vips::VImage v = (x * (255.0 / std::max(1, w - 1))).cast(VIPS_FORMAT_UCHAR);
    vips::VImage out = v;
    for (int b = 1; b < bands; ++b) {
        out = out.bandjoin(b == 3 ? v * 0 + 255 : v);
    }
    return out.cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set(
            "interpretation", bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

// Saves with the writer chosen by the suffix of `path` (UTF-8 safe).
inline fs::path save(const vips::VImage& image, const fs::path& path) {
    image.write_to_file(vantoline_core::path_to_utf8(path).c_str());
    return path;
}

inline std::vector<char> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline fs::path write_bytes(const fs::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline fs::path write_text(const fs::path& path, std::string_view text) {
    return write_bytes(path, std::vector<char>(text.begin(), text.end()));
}

// A copy of `source` cut to `fraction` of its bytes.
inline fs::path truncated_copy(const fs::path& source, const fs::path& target,
                               double fraction = 0.6) {
    std::vector<char> bytes = read_bytes(source);
    bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * fraction));
    return write_bytes(target, bytes);
}

// A JPEG carrying EXIF `orientation` (6: "turn a quarter turn clockwise to display").
// The stored pixels are a grey gradient with a red 4 x 4 block at (0, 0), so where the
// block lands shows how the picture was turned.
inline fs::path jpeg_with_orientation(const fs::path& path, int stored_w, int stored_h,
                                      int orientation = 6) {
    vips::VImage img = gradient(stored_w, stored_h).copy_memory();
    img.draw_rect({255, 0, 0}, 0, 0, 4, 4, vips::VImage::option()->set("fill", true));
    img.set(VIPS_META_ORIENTATION, orientation);
    img.jpegsave(vantoline_core::path_to_utf8(path).c_str(), vips::VImage::option()->set("Q", 95));
    return path;
}

// A PNG that is only a signature, an IHDR claiming w x h, a pixel-data chunk holding
// nothing but a zlib header, and an end chunk: any attempt to decode its pixels fails,
// so a refusal that names the size proves none was tried.
inline fs::path png_header_only(const fs::path& path, std::uint32_t w, std::uint32_t h) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [](std::vector<unsigned char>& v, std::uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) {
            v.push_back(static_cast<unsigned char>(x >> s));
        }
    };
    auto crc32 = [](const unsigned char* p, std::size_t n) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
        put32(png, static_cast<std::uint32_t>(data.size()));
        std::vector<unsigned char> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        put32(png, crc32(body.data(), body.size()));
    };
    std::vector<unsigned char> ihdr;
    put32(ihdr, w);
    put32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C});
    chunk("IEND", {});
    return write_bytes(path, std::vector<char>(png.begin(), png.end()));
}

// A 24-bit BMP written by Qt, with a red top-left pixel.
inline fs::path bmp(const fs::path& path, int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(20, 120, 220));
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    EXPECT_TRUE(image.save(QString::fromStdString(vantoline_core::path_to_utf8(path)), "BMP"));
    return path;
}

// BMP file bytes: file header, 40-byte info header claiming w x h (a negative h stores
// the rows top-down) at `bits` per pixel with `compression` (0 none, 1 RLE8, 2 RLE4),
// then `palette` and `pixels` as given.
inline std::vector<char> bmp_bytes(int w, int h, int bits, int compression,
                                   const std::vector<char>& palette,
                                   const std::vector<char>& pixels) {
    std::vector<char> out;
    auto put = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto offset = static_cast<std::uint32_t>(54 + palette.size());
    out.push_back('B');
    out.push_back('M');
    put(offset + static_cast<std::uint32_t>(pixels.size()), 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(w), 4);
    put(static_cast<std::uint32_t>(h), 4);
    put(1, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    put(static_cast<std::uint32_t>(compression), 4);
    put(static_cast<std::uint32_t>(pixels.size()), 4);
    put(2835, 4);  // 72 DPI
    put(2835, 4);
    put(static_cast<std::uint32_t>(palette.size() / 4), 4);
    put(0, 4);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A w x h RGB picture of seeded noise: busy enough that damage to its coded data
// leaves the decoder out of step instead of passing unseen.
inline vips::VImage noise(int w, int h) {
    vips::VImage band =
        vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 60.0)->set("seed", 1));
    vips::VImage v = band.cast(VIPS_FORMAT_UCHAR);
    return v.bandjoin({v.rot180(), v.fliphor()})
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The bytes of `image` as a JPEG (quality 90): progressive when asked, with a restart
// marker every `restart_interval` MCUs when that is not 0.
inline std::vector<char> jpeg_bytes(const vips::VImage& image, bool progressive = false,
                                    int restart_interval = 0) {
    VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()
                                               ->set("Q", 90)
                                               ->set("interlace", progressive)
                                               ->set("restart_interval", restart_interval));
    size_t length = 0;
    const auto* data = static_cast<const char*>(vips_blob_get(blob, &length));
    std::vector<char> out(data, data + length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// Where the segment with JPEG marker `code` (0xFF code) starts among the segments
// before the coded data, or npos; 0xDA finds the first scan header.
inline std::size_t jpeg_segment(const std::vector<char>& jpeg, unsigned char code) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker == code) {
            return at;
        }
        if (marker == 0xDA) {
            break;
        }
        at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                   static_cast<unsigned char>(jpeg[at + 3]));
    }
    return std::string::npos;
}

// Where the coded data of the first scan begins.
inline std::size_t jpeg_coded_data(const std::vector<char>& jpeg) {
    const std::size_t sos = jpeg_segment(jpeg, 0xDA);
    return sos + 2 +
           ((static_cast<unsigned char>(jpeg[sos + 2]) << 8) |
            static_cast<unsigned char>(jpeg[sos + 3]));
}

// `jpeg` with a segment of marker `code` and `payload` inserted right after the SOI.
inline std::vector<char> with_jpeg_segment(std::vector<char> jpeg, unsigned char code,
                                           std::string_view payload) {
    const std::size_t length = payload.size() + 2;
    std::vector<char> segment = {'\xFF', static_cast<char>(code), static_cast<char>(length >> 8),
                                 static_cast<char>(length)};
    segment.insert(segment.end(), payload.begin(), payload.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// `jpeg` whose frame header claims w x h pixels over the coded data of its own size.
inline std::vector<char> with_jpeg_frame_size(std::vector<char> jpeg, int w, int h) {
    std::size_t sof = jpeg_segment(jpeg, 0xC0);
    if (sof == std::string::npos) {
        sof = jpeg_segment(jpeg, 0xC2);
    }
    jpeg[sof + 5] = static_cast<char>(h >> 8);
    jpeg[sof + 6] = static_cast<char>(h);
    jpeg[sof + 7] = static_cast<char>(w >> 8);
    jpeg[sof + 8] = static_cast<char>(w);
    return jpeg;
}

// `jpeg` cut to its first `keep` bytes and closed with an end-of-image marker, so the
// coded data ends early at a marker instead of at the end of the file.
inline std::vector<char> with_jpeg_cut_at(std::vector<char> jpeg, std::size_t keep) {
    jpeg.resize(keep);
    jpeg.push_back('\xFF');
    jpeg.push_back('\xD9');
    return jpeg;
}

// A bottom-up (or, with `top_down`, top-down) 24-bit BMP of w x h, its rows written by
// hand: blue-green (20, 120, 220) with a red top-left pixel.
inline std::vector<char> bmp24_bytes(int w, int h, bool top_down) {
    const int row = (w * 3 + 3) / 4 * 4;
    std::vector<char> pixels(static_cast<std::size_t>(row) * h, 0);
    for (int y = 0; y < h; ++y) {  // y = 0 is the top row of the picture
        const int stored = top_down ? y : h - 1 - y;
        for (int x = 0; x < w; ++x) {
            char* p = pixels.data() + static_cast<std::size_t>(stored) * row + x * 3;
            const bool red = x == 0 && y == 0;
            p[0] = static_cast<char>(red ? 0 : 220);  // stored as B, G, R
            p[1] = static_cast<char>(red ? 0 : 120);
            p[2] = static_cast<char>(red ? 255 : 20);
        }
    }
    return bmp_bytes(w, top_down ? -h : h, 24, 0, {}, pixels);
}

inline std::vector<double> pixel(const vips::VImage& image, int x, int y) {
    return const_cast<vips::VImage&>(image).getpoint(x, y);
}

// A uchar library image holding its own copy of `bytes` (rows top to bottom, bands
// interleaved) and tagged with `interpretation`.
inline vips::VImage image_from(const std::vector<std::uint8_t>& bytes, int w, int h, int bands,
                               VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
    // new_from_memory only borrows the buffer; the tagging copy is what copy_memory
    // renders into memory of its own.
    return vips::VImage::new_from_memory(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), w,
                                         h, bands, VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", interpretation))
        .copy_memory();
}

// Every pixel of `image`, rows top to bottom, bands interleaved.
inline std::vector<std::uint8_t> pixels_of(const vips::VImage& image) {
    size_t size = 0;
    void* data = image.write_to_memory(&size);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data),
                                  static_cast<std::uint8_t*>(data) + size);
    g_free(data);
    return out;
}

// The bytes of one of libvips' built-in ICC profiles ("srgb", "p3", "cmyk").
inline std::vector<std::uint8_t> builtin_profile(const char* name) {
    VipsBlob* blob = vips::VImage::profile_load(name);
    size_t length = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &length));
    std::vector<std::uint8_t> out(data, data + length);
    vips_area_unref(VIPS_AREA(blob));
    return out;
}

// A copy of `image` carrying `icc` as its embedded profile.
inline vips::VImage with_profile(const vips::VImage& image, const std::vector<std::uint8_t>& icc) {
    vips::VImage out = image.copy();
    vips_image_set_blob_copy(out.get_image(), VIPS_META_ICC_NAME, icc.data(), icc.size());
    return out;
}

}  // namespace fixtures
