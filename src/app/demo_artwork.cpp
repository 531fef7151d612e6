#include "app/demo_artwork.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "core/util.h"

namespace {

constexpr int kWidth = 5400;
constexpr int kHeight = 7200;
constexpr int kJpegQuality = 95;
// 300 DPI in dots per metre (300 / 0.0254 = 11811.02); Qt's JPEG writer turns this back
// into a JFIF density of exactly 300.
constexpr int kDotsPerMeter = 11811;

const QColor kCream(247, 243, 235);
const QColor kBorderBeige(215, 206, 192);
const QColor kTerracotta(212, 163, 115);
const QColor kGreen(23, 117, 93);
const QColor kTeal(38, 70, 83);
const QColor kLeafYellow(233, 196, 106);

// Boxes are given as pixel-index corners that both belong to the shape. A rectangle
// then covers whole pixels from the first corner to the second.
QRect pixel_rect(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Curves are placed through pixel centres (Qt puts the centre of pixel i at i + 0.5),
// so a circle of diameter 3840 over the box (780, 720, 4620, 4560) is centred exactly
// on pixel (2700, 2640) and reaches the centres of both corner pixels.
QRectF curve_box(int left, int top, int right, int bottom) {
    return QRectF(left + 0.5, top + 0.5, right - left, bottom - top);
}

// Upper half of the circle inscribed in the box: Qt counts angles counter-clockwise from
// 3 o'clock in sixteenths of a degree, so 0 to 180 degrees is the top half.
void fill_upper_half(QPainter& p, const QRectF& box, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPie(box, 0, 180 * 16);
}

void fill_ellipse(QPainter& p, const QRectF& box, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(box);
}

// An outline `width` pixels wide lying inside the box, drawn as four bands so that its
// pixels are exact whatever the antialiasing.
void outline_inside(QPainter& p, const QRect& box, int width, const QColor& colour) {
    p.fillRect(QRect(box.left(), box.top(), box.width(), width), colour);
    p.fillRect(QRect(box.left(), box.bottom() - width + 1, box.width(), width), colour);
    p.fillRect(QRect(box.left(), box.top(), width, box.height()), colour);
    p.fillRect(QRect(box.right() - width + 1, box.top(), width, box.height()), colour);
}

void draw_stem(QPainter& p, int x_off, int y_top) {
    constexpr int kStemBottom = 6075;
    // Flat caps: the stem ends exactly at its two points, like a plain thick line.
    QPen pen(kCream);
    pen.setWidth(27);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(x_off + 0.5, kStemBottom + 0.5), QPointF(x_off + 0.5, y_top + 0.5));
    for (int step = 0; step < 4; ++step) {
        const int ly = y_top + 270 + 510 * step;
        fill_ellipse(p, curve_box(x_off - 285, ly - 120, x_off - 22, ly + 120), kLeafYellow);
        fill_ellipse(p, curve_box(x_off + 22, ly - 195, x_off + 285, ly + 45), kLeafYellow);
    }
}

QImage draw_picture() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    if (image.isNull()) {
        throw std::runtime_error("Could not allocate the sample artwork image.");
    }
    image.fill(kCream);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    outline_inside(p, pixel_rect(210, 210, 5190, 6990), 9, kBorderBeige);
    fill_upper_half(p, curve_box(780, 720, 4620, 4560), kTerracotta);
    p.fillRect(pixel_rect(780, 2640, 4620, 6075), kTerracotta);
    fill_ellipse(p, curve_box(1770, 1290, 3630, 3150), kGreen);
    fill_upper_half(p, curve_box(1230, 2640, 4170, 5580), kTeal);
    p.fillRect(pixel_rect(1230, 4110, 4170, 6075), kTeal);
    constexpr std::array<std::array<int, 2>, 3> kStems = {
        {{2100, 3225}, {2700, 2850}, {3300, 3330}}};
    for (const auto& [x_off, y_top] : kStems) {
        draw_stem(p, x_off, y_top);
    }
    p.end();
    return image;
}

QByteArray encode_jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) {
        throw std::runtime_error("Could not encode the sample artwork: " +
                                 writer.errorString().toStdString());
    }
    return bytes;
}

}  // namespace

std::filesystem::path _generate_demo_artwork(const std::filesystem::path& target_path) {
    if (target_path.has_parent_path()) {
        std::filesystem::create_directories(target_path.parent_path());
    }
    const QByteArray bytes = encode_jpeg(draw_picture());
    vantoline_core::atomic_write_file(
        target_path,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())));
    return target_path;
}
