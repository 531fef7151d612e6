// Pixel probes for drawn sheets: colours at fixed points and the rows where ink lies.
#pragma once

#include <gtest/gtest.h>
#include <QFontMetrics>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "core/engine.h"
#include "core/fonts.h"
#include "core/names.h"
#include "core/qt_image_bridge.h"

namespace sheet_probe {

using vantoline_core::Rgb;

inline std::string str(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// The rows and columns of a band holding ink (pixels far from the band's background).
struct InkExtent {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

class Sheet {
  public:
    explicit Sheet(const vips::VImage& image) : image_(vantoline_core::qimage_from_vimage(image)) {}

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }

    Rgb at(int x, int y) const {
        const QRgb p = image_.pixel(x, y);
        return {qRed(p), qGreen(p), qBlue(p)};
    }

    // Ink within x0..x1, y0..y1 (inclusive): pixels differing from `background` by more
    // than `threshold` in some channel. Empty when the band is blank.
    std::optional<InkExtent> ink(int x0, int y0, int x1, int y1, const Rgb& background,
                                 int threshold = 60) const {
        std::optional<InkExtent> out;
        for (int y = std::max(0, y0); y <= std::min(y1, height() - 1); ++y) {
            for (int x = std::max(0, x0); x <= std::min(x1, width() - 1); ++x) {
                const Rgb c = at(x, y);
                const int d = std::max({std::abs(c.r - background.r), std::abs(c.g - background.g),
                                        std::abs(c.b - background.b)});
                if (d <= threshold) {
                    continue;
                }
                if (!out) {
                    out = InkExtent{y, y, x, x};
                } else {
                    out->bottom = y;
                    out->left = std::min(out->left, x);
                    out->right = std::max(out->right, x);
                }
            }
        }
        return out;
    }

    // Number of pixels within x0..x1, y0..y1 (inclusive) close to `colour`.
    int count(int x0, int y0, int x1, int y1, const Rgb& colour, int tolerance) const;

    const QImage& image() const { return image_; }

  private:
    QImage image_;
};

inline bool near(const Rgb& a, const Rgb& b, int tolerance);

inline int Sheet::count(int x0, int y0, int x1, int y1, const Rgb& colour, int tolerance) const {
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(y1, height() - 1); ++y) {
        for (int x = std::max(0, x0); x <= std::min(x1, width() - 1); ++x) {
            n += near(at(x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return n;
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

struct Probe {
    int x;
    int y;
    Rgb expected;
};

// Every probe's pixel equals its colour (within `tolerance`).
inline void expect_probes(const Sheet& sheet, const std::vector<Probe>& probes, int tolerance = 0) {
    for (const Probe& p : probes) {
        EXPECT_TRUE(near(sheet.at(p.x, p.y), p.expected, tolerance))
            << "at (" << p.x << ", " << p.y << "): " << str(sheet.at(p.x, p.y)) << " expected "
            << str(p.expected);
    }
}

// The first and last rows where two equally sized sheets differ; empty when equal.
inline std::optional<std::pair<int, int>> differing_rows(const Sheet& a, const Sheet& b) {
    std::optional<std::pair<int, int>> out;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* ra = a.image().constScanLine(y);
        const auto* rb = b.image().constScanLine(y);
        if (std::memcmp(ra, rb, static_cast<std::size_t>(a.image().bytesPerLine())) != 0) {
            out = out ? std::pair{out->first, y} : std::pair{y, y};
        }
    }
    return out;
}

// --- Inputs and colours both sheets share -----------------------------------------

// Every ratio key, in the order the sheets list them.
inline const std::vector<std::string> kAllKeys = {"2x3", "3x4", "4x5", "11x14", "iso", "1x1"};

// The ratio cards' fill and outline.
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kCardOutline{224, 220, 212};

// Sixty one-byte characters, for checking where a text is cut.
inline const std::string kLatin60 = "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn OPQRSTUVWX Yzabc";

// The first `n` characters of kLatin60.
inline std::string latin(std::size_t n) {
    return kLatin60.substr(0, n);
}

// Two sets of sheet inputs that must draw pixel-identical sheets.
struct EquivalentInputs {
    std::string what;
    std::string title_a, shop_a;
    std::vector<std::string> keys_a;
    std::string scale_a;
    std::string title_b, shop_b;
    std::vector<std::string> keys_b;
    std::string scale_b;
};

// Pixels from the baseline up to the top of the tallest letters in the sheets' font.
inline int ascent(int size, bool bold) {
    return QFontMetrics(vantoline_core::_load_font(size, bold).font).ascent();
}

// The sheet `draw` makes on a worker thread of its own, as the export draws its sheets.
inline QImage drawn_on_worker_thread(const std::function<vips::VImage()>& draw) {
    QImage drawn;
    std::thread worker([&] {
        const vantoline_core::VipsThreadScope scope;
        drawn = Sheet(draw()).image();
    });
    worker.join();
    return drawn;
}

}  // namespace sheet_probe
