#include "app/preview_stage.h"

PreviewStage::PreviewStage(PanCallback cb, QWidget* parent)
    : QWidget(parent), on_pan_delta(std::move(cb)) {}
void PreviewStage::set_preview(const QPixmap& pm, bool crop) {
    pixmap = pm;
    crop_enabled = crop;
}
void PreviewStage::paintEvent(QPaintEvent*) {}
void PreviewStage::mousePressEvent(QMouseEvent*) {}
void PreviewStage::mouseMoveEvent(QMouseEvent*) {}
void PreviewStage::mouseReleaseEvent(QMouseEvent*) {}
QPixmap _image_to_qpixmap(const vips::VImage&) { return {}; }
