/*
 * Shows the preview picture centred on a rounded stage, or a drop hint when there is none, and
 * turns mouse drags into crop movements. set_preview stores the picture and whether it may be
 * panned, and paintEvent draws from that state. A left press starts a drag, each move passes a
 * scaled delta to the on_pan_delta callback, and the release ends it. The widget never shifts the
 * picture itself: a moved crop becomes visible when set_preview receives a new pixmap. A separate
 * helper converts libvips images to pixmaps.
 */
#include "app/preview_stage.h"

#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/qt_image_bridge.h"
#include "core/util.h"

namespace {

// The text shown on an empty stage; the blank middle line separates the two hints.
const QString kEmptyHint = QStringLiteral(
    "Drag & drop wall art files or folders here\n"
    "\n"
    "or click \"Load Demo Sample\" above to try instantly");

}  // namespace

PreviewStage::PreviewStage(PanCallback cb, QWidget* parent)
    : QWidget(parent),
      on_pan_delta(std::move(cb)),
      pixmap(),
      crop_enabled(true),
      _dragging(false),
      _last_pos(0, 0) {
    setMinimumSize(360, 360);
    setCursor(Qt::OpenHandCursor);
}

void PreviewStage::set_preview(const QPixmap& pm, bool crop) {
    pixmap = pm;
    crop_enabled = crop;
    setCursor(!pixmap.isNull() && crop_enabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

void PreviewStage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    // Inset by 2 px so that the antialiased outline is not cut off at the widget's edge.
    const QRect rect = this->rect().adjusted(2, 2, -2, -2);
    painter.setPen(QPen(QColor("#dce2df"), 1));
    painter.setBrush(QColor("#eae7df"));
    painter.drawRoundedRect(rect, 10, 10);

    if (pixmap.isNull()) {
        const QRect inner = rect.adjusted(28, 28, -28, -28);
        painter.setPen(QPen(QColor("#c0c8c3"), 1.5, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, 10, 10);
        painter.setPen(QPen(QColor("#5b6863")));
        painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, kEmptyHint);
        return;
    }

    // A margin of 24 px on each side, but never a degenerate target on a tiny stage.
    const int avail_w = std::max(40, rect.width() - 48);
    const int avail_h = std::max(40, rect.height() - 48);
    // Small pictures are enlarged too. On a 360 x 360 stage the rect is 356 wide and the available
    // side 308, so a 750 x 1000 picture becomes 231 x 308 and lands at x = 2 + 62 = 64, y = 2 + 24
    // = 26.
    const QPixmap scaled =
        pixmap.scaled(avail_w, avail_h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Floor division keeps an odd leftover on the right and bottom, also when a
    // minimum-size picture overhangs a tiny stage.
    const int x = rect.x() + vantoline_core::floor_div(rect.width() - scaled.width(), 2);
    const int y = rect.y() + vantoline_core::floor_div(rect.height() - scaled.height(), 2);
    const QRect frame_rect(x, y, scaled.width(), scaled.height());

    // The shadow goes down before the picture, which then covers all but the strip showing at the
    // right and bottom. Without NoPen it would keep the stage's grey outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 28));
    painter.drawRoundedRect(frame_rect.translated(4, 6), 3, 3);

    painter.drawPixmap(frame_rect, scaled);

    painter.setPen(QPen(QColor("#17755d"), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame_rect);

    // Rule-of-thirds guides, present only during a drag; press and release both call update() to
    // make them appear and vanish. A 100 px wide frame gets them at offsets 33 and 66.
    if (_dragging && crop_enabled) {
        painter.setPen(QPen(QColor(255, 255, 255, 165), 1, Qt::DashLine));
        for (const double frac : {1.0 / 3.0, 2.0 / 3.0}) {
            const int gx = static_cast<int>(frame_rect.x() + frame_rect.width() * frac);
            const int gy = static_cast<int>(frame_rect.y() + frame_rect.height() * frac);
            painter.drawLine(gx, frame_rect.top(), gx, frame_rect.bottom());
            painter.drawLine(frame_rect.left(), gy, frame_rect.right(), gy);
        }
    }
}

// A drag can begin only with a picture that may be cropped, so the move and release handlers need
// to test nothing but _dragging.
void PreviewStage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pixmap.isNull() || !crop_enabled) {
        return;
    }
    _dragging = true;
    _last_pos = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    update();
}

void PreviewStage::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    const int dx = pos.x() - _last_pos.x();
    const int dy = pos.y() - _last_pos.y();
    // Moved forward on every event, so each callback carries only the step since the last one and
    // the receiver has to add them up.
    _last_pos = pos;
    // The drag's sensitivity follows the stage's size, with a floor so that a small
    // stage does not make the crop jump.
    const double scale_div = std::max(120.0, std::min(width(), height()) * 0.4);
    if (on_pan_delta) {
        // Negated because pulling the picture right uncovers what lies to its left. With a shorter
        // side of 500 px the divisor is 200, so a 50 px pull to the right reports -0.25.
        on_pan_delta(-dx / scale_div, -dy / scale_div);
    }
}

void PreviewStage::mouseReleaseEvent(QMouseEvent*) {
    if (!_dragging) {
        return;
    }
    _dragging = false;
    setCursor(crop_enabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

// Adds an opaque alpha band to three-band images, so both layouts reach Qt as four bytes per pixel
// with rows of w * 4 bytes and no padding. Like any QPixmap work, this belongs on the GUI thread.
QPixmap _image_to_qpixmap(const vips::VImage& image) {
    vips::VImage img = vantoline_core::to_8bit_rgb_or_rgba(image);
    if (img.bands() == 3) {
        img = img.bandjoin_const({255.0});
    }
    const int w = img.width();
    const int h = img.height();
    std::size_t size = 0;
    // libvips hands over a buffer that the caller must release with g_free. The QImage below only
    // borrows it, hence the deep copy before the pixmap is made.
    const std::unique_ptr<void, decltype(&g_free)> bytes(img.write_to_memory(&size), &g_free);
    const QImage view(static_cast<const uchar*>(bytes.get()), w, h, w * 4, QImage::Format_RGBA8888);
    return QPixmap::fromImage(view.copy());
}
