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
