/*
 * Draws a sheet into an in-memory RGB32 image through one painter, which the constructor opens and
 * finish() closes before converting the image. Calls in between paint straight into the pixels, so
 * later ones cover earlier ones. Corners are inclusive pixel positions. Between calls the painter
 * rests with no pen, and methods that change its pen or composition mode put it back.
 */
#include "core/sheet_canvas.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <stdexcept>

#include "core/gui_application.h"
#include "core/qt_image_bridge.h"

namespace vantoline_core {

namespace {

QColor to_qcolor(const Rgb& c) {
    return QColor(c.r, c.g, c.b);
}

// Pixel (x0, y0)..(x1, y1) inclusive covers the area [x0, x1 + 1) x [y0, y1 + 1).
QRectF area(int x0, int y0, int x1, int y1) {
    return QRectF(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

}  // namespace

SheetCanvas::SheetCanvas(int width, int height, const Rgb& background)
    : image_(width, height, QImage::Format_RGB32) {
    // The texts drawn on the canvas need Qt's fonts.
    ensure_gui_application();
    // QImage signals a bad size or failed allocation by being null, so this must be checked before
    // filling or painting.
    if (image_.isNull()) {
        throw std::runtime_error("Could not allocate a " + std::to_string(width) + "x" +
                                 std::to_string(height) + " sheet");
    }
    image_.fill(to_qcolor(background));
    if (!painter_.begin(&image_)) {
        throw std::runtime_error("Could not start drawing the sheet");
    }
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setPen(Qt::NoPen);
}

void SheetCanvas::rectangle(int x0, int y0, int x1, int y1, std::optional<Rgb> fill,
                            std::optional<Rgb> outline, int width) {
    if (x1 < x0 || y1 < y0) {
        return;
    }
    if (fill) {
        painter_.fillRect(QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1), to_qcolor(*fill));
    }
    if (outline && width > 0) {
        // Four bands of whole pixels: exact edges, no anti-aliasing bleed.
        const QColor c = to_qcolor(*outline);
        // Clamped so that thick outlines stay inside the rectangle: a 5x3 box with width 10 gets k
        // = 3 and is simply filled.
        const int k = std::min({width, x1 - x0 + 1, y1 - y0 + 1});
        const int w = x1 - x0 + 1;
        const int h = y1 - y0 + 1;
        painter_.fillRect(QRect(x0, y0, w, k), c);
        painter_.fillRect(QRect(x0, y1 - k + 1, w, k), c);
        painter_.fillRect(QRect(x0, y0, k, h), c);
        painter_.fillRect(QRect(x1 - k + 1, y0, k, h), c);
    }
}

void SheetCanvas::rounded_rectangle(int x0, int y0, int x1, int y1, int radius,
                                    std::optional<Rgb> fill, std::optional<Rgb> outline,
                                    int width) {
    if (x1 < x0 || y1 < y0) {
        return;
    }
    const QRectF outer = area(x0, y0, x1, y1);
    const qreal r = std::max(0, radius);
    QPainterPath outer_path;
    outer_path.addRoundedRect(outer, r, r);
    if (outline && width > 0) {
        const qreal k = width;
        const QRectF inner = outer.adjusted(k, k, -k, -k);
        // Shrinking the radius by the outline width keeps the ring even round the corners: radius
        // 8 and width 3 give 5. From width 8 on, the inner corners are square.
        const qreal ri = std::max<qreal>(0.0, r - k);
        QPainterPath inner_path;
        // An outline that uses up a whole side leaves no interior: 10x6 with width 3 has inner
        // height 0. The inner path then stays empty, so the whole shape takes the outline colour
        // and the fill is skipped.
        if (inner.isValid()) {
            inner_path.addRoundedRect(inner, ri, ri);
        }
        painter_.fillPath(outer_path.subtracted(inner_path), to_qcolor(*outline));
        if (fill && inner.isValid()) {
            painter_.fillPath(inner_path, to_qcolor(*fill));
        }
    } else if (fill) {
        painter_.fillPath(outer_path, to_qcolor(*fill));
    }
}

void SheetCanvas::hline(int x0, int x1, int y, const Rgb& colour, int width) {
    if (x1 < x0 || width < 1) {
        return;
    }
    // Even widths put the extra row below y: width 4 at y = 10 covers rows 9 to 12.
    painter_.fillRect(QRect(x0, y - (width - 1) / 2, x1 - x0 + 1, width), to_qcolor(colour));
}

void SheetCanvas::text(int x, int y, std::string_view utf8, const SheetFont& font,
                       const Rgb& colour) {
    painter_.setFont(font.font);
    painter_.setPen(to_qcolor(colour));
    const QFontMetrics metrics = painter_.fontMetrics();
    const int ascent = metrics.ascent();
    const QString all = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    int line_top = y;
    for (const QString& line : all.split(QChar('\n'))) {
        // QPainter places text by its baseline.
        painter_.drawText(QPoint(x, line_top + ascent), line);
        // Line pitch is the ascent plus 4 pixels, not the font's own spacing. Empty lines advance
        // too.
        line_top += ascent + 4;
    }
    painter_.setPen(Qt::NoPen);
}

void SheetCanvas::paste(const QImage& image, int x, int y) {
    painter_.save();
    // Source mode overwrites instead of blending, so the canvas does not show through transparent
    // pixels.
    painter_.setCompositionMode(QPainter::CompositionMode_Source);
    painter_.drawImage(QPoint(x, y), image);
    painter_.restore();
}

vips::VImage SheetCanvas::finish() {
    if (painter_.isActive()) {
        painter_.end();
    }
    return vimage_from_qimage(image_);
}

}  // namespace vantoline_core
