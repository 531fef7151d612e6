// A pixel canvas for the drawn sheets: absolute coordinates from the top-left corner,
// inclusive rectangle corners, outlines inside their rectangle, and texts anchored at
// their left edge and the font's ascender line.
#pragma once

#include <QImage>
#include <QPainter>

#include <optional>
#include <string_view>

#include <vips/vips8>

#include "core/fonts.h"
#include "core/names.h"

namespace vantoline_core {

class SheetCanvas {
  public:
    // A `width` x `height` canvas filled with `background`. Throws std::runtime_error when
    // the pixels cannot be allocated or Qt cannot draw text here (ensure_gui_application).
    SheetCanvas(int width, int height, const Rgb& background);
    SheetCanvas(const SheetCanvas&) = delete;
    SheetCanvas& operator=(const SheetCanvas&) = delete;

    // Rectangle from (x0, y0) to (x1, y1), both corners included; the outline of
    // `width` pixels lies inside.
    void rectangle(int x0, int y0, int x1, int y1, std::optional<Rgb> fill,
                   std::optional<Rgb> outline = std::nullopt, int width = 1);

    // The same with quarter-circle corners of `radius` pixels (anti-aliased).
    void rounded_rectangle(int x0, int y0, int x1, int y1, int radius, std::optional<Rgb> fill,
                           std::optional<Rgb> outline = std::nullopt, int width = 1);

    // Horizontal line from x0 to x1 (included), `width` rows centred on row y.
    void hline(int x0, int x1, int y, const Rgb& colour, int width);

    // UTF-8 text whose left edge is x and whose ascender line is y. A line break starts
    // a new left-aligned line lower by the font's ascent plus 4 pixels.
    void text(int x, int y, std::string_view utf8, const SheetFont& font, const Rgb& colour);

    // Copies `image` opaquely with its top-left corner at (x, y).
    void paste(const QImage& image, int x, int y);

    // Ends drawing and returns the pixels as a 3-band 8-bit sRGB image.
    vips::VImage finish();

  private:
    QImage image_;
    QPainter painter_;
};

}  // namespace vantoline_core
