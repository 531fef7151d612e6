// The interactive framing stage of the centre card: a gallery backdrop with either the
// empty-state hint or the current preview picture; left-button drags become crop-offset
// deltas handed to a callback.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <functional>

#include <vips/vips8>

class PreviewStage : public QWidget {
    Q_OBJECT

  public:
    using PanCallback = std::function<void(double dx, double dy)>;

    explicit PreviewStage(PanCallback on_pan_delta, QWidget* parent = nullptr);

    // Stores the picture (a null pixmap shows the empty state) and the crop flag, sets
    // the cursor and schedules a repaint. A drag under way continues.
    void set_preview(const QPixmap& pixmap, bool crop_enabled);

    PanCallback on_pan_delta;
    QPixmap pixmap;
    bool crop_enabled = true;
    bool _dragging = false;
    QPoint _last_pos{0, 0};

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// An image of the image library as a QPixmap: converted to 8-bit RGBA (opaque when it
// has no alpha) and deep-copied. Throws vips::VError.
QPixmap _image_to_qpixmap(const vips::VImage& image);
