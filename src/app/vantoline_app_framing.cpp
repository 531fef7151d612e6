// Ratio tabs and framing controls: control changes become edits of the selected
// artwork's framing for the active ratio, and a framing is loaded back into the
// controls whenever the ratio or the artwork changes.
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVariant>
#include <QWidget>

#include <algorithm>

#include "app/vantoline_app.h"
#include "core/presets.h"
#include "core/util.h"

namespace {

using vantoline_core::RATIO_PRESETS;
using vantoline_core::RatioFraming;

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Sets the window's "code is moving the controls" flag for one scope and clears it
// however the scope ends, so a failed control update can never leave the framing
// handler deaf.
class SyncingControls {
  public:
    explicit SyncingControls(bool& flag) : flag_(flag) { flag_ = true; }
    ~SyncingControls() { flag_ = false; }
    SyncingControls(const SyncingControls&) = delete;
    SyncingControls& operator=(const SyncingControls&) = delete;

  private:
    bool& flag_;
};

// Offsets run from -1 to 1; the pan sliders show them in hundredths, halves to even.
int offset_to_slider(double offset) {
    return vantoline_core::round_half_even(offset * 100.0);
}

QString percent_text(int percent) {
    return QString::number(percent) + QLatin1Char('%');
}

}  // namespace

vantoline_core::ArtworkItem* VantolineApp::_current_item() {
    if (!selected_index) {
        return nullptr;
    }
    const int idx = *selected_index;
    if (idx < 0 || idx >= static_cast<int>(artworks.size())) {
        return nullptr;
    }
    return &artworks[static_cast<std::size_t>(idx)];
}

std::string VantolineApp::_current_scale_key() const {
    const QString key = scale_combo != nullptr ? scale_combo->currentData().toString() : QString();
    return key.isEmpty() ? std::string("medium") : key.toStdString();
}

void VantolineApp::_on_scale_changed() {
    const std::string scale_key = _current_scale_key();
    for (const vantoline_core::RatioPreset& preset : RATIO_PRESETS) {
        const auto it = ratio_checks.find(std::string(preset.key));
        if (it == ratio_checks.end()) {
            continue;
        }
        it->second->setText(qstr(preset.label) + QStringLiteral("  (") +
                            qstr(preset.short_tag_for_scale(scale_key)) + QLatin1Char(')'));
    }
    _refresh_preview();
}

void VantolineApp::_select_ratio_tab(const std::string& ratio_key) {
    active_ratio_key = ratio_key;
    if (const auto tab = ratio_tab_buttons.find(active_ratio_key); tab != ratio_tab_buttons.end()) {
        tab->second->setChecked(true);
    }
    if (vantoline_core::ArtworkItem* item = _current_item()) {
        const RatioFraming& framing = item->framing_for(active_ratio_key);
        const bool crop = framing.mode == "crop";
        const bool matte = framing.mode == "matte";
        const SyncingControls syncing(_syncing_controls);
        crop_mode_btn->setChecked(crop);
        matte_mode_btn->setChecked(matte);
        slider_x->setValue(offset_to_slider(framing.offset_x));
        slider_y->setValue(offset_to_slider(framing.offset_y));
        matte_slider->setValue(framing.matte_percent);
        matte_pct_val->setText(percent_text(framing.matte_percent));
        crop_bar->setVisible(crop);
        matte_bar->setVisible(matte);
    }
    _refresh_preview();
}

void VantolineApp::_on_select_artwork(int row) {
    if (row < 0 || row >= static_cast<int>(artworks.size())) {
        selected_index.reset();
        _refresh_preview();
        _read_ahead_neighbour_proxies();
        return;
    }
    selected_index = row;
    vantoline_core::ArtworkItem* item = _current_item();
    if (item == nullptr) {
        return;
    }
    title_input->setText(QString::fromStdString(item->title));
    if (const auto pill = orient_buttons.find(item->orientation); pill != orient_buttons.end()) {
        pill->second->setChecked(true);
    }
    // A copy: the tab handler assigns the active key from its argument.
    const std::string ratio_key = active_ratio_key;
    _select_ratio_tab(ratio_key);
    // Once this artwork shows: the rows a removal or an arrow key selects next.
    _read_ahead_neighbour_proxies();
}

void VantolineApp::_apply_item_meta() {
    vantoline_core::ArtworkItem* item = _current_item();
    if (item == nullptr) {
        return;
    }
    const std::string title =
        vantoline_core::strip_unicode_whitespace(title_input->text().toStdString());
    if (title.empty()) {
        return;
    }
    item->title = title;
    _reload_queue(selected_index);
    _refresh_preview();
}

void VantolineApp::_set_orientation(const std::string& orientation) {
    vantoline_core::ArtworkItem* item = _current_item();
    if (item == nullptr) {
        return;
    }
    item->orientation = orientation;
    _reload_queue(selected_index);
    _refresh_preview();
}

void VantolineApp::_set_framing_mode(const std::string& mode) {
    crop_bar->setVisible(mode == "crop");
    matte_bar->setVisible(mode == "matte");
    if (vantoline_core::ArtworkItem* item = _current_item()) {
        item->framing_for(active_ratio_key).mode = mode;
    }
    _refresh_preview();
}

void VantolineApp::_on_framing_controls_changed() {
    if (_syncing_controls) {
        return;
    }
    const int matte_percent = matte_slider->value();
    matte_pct_val->setText(percent_text(matte_percent));
    if (vantoline_core::ArtworkItem* item = _current_item()) {
        // All three values are re-read whichever slider moved, so a finer offset left
        // by a drag becomes the slider's step as soon as any slider changes.
        RatioFraming& framing = item->framing_for(active_ratio_key);
        framing.offset_x = slider_x->value() / 100.0;
        framing.offset_y = slider_y->value() / 100.0;
        framing.matte_percent = matte_percent;
    }
    _refresh_preview();
}

void VantolineApp::_on_stage_pan(double dx, double dy) {
    vantoline_core::ArtworkItem* item = _current_item();
    if (item == nullptr) {
        return;
    }
    RatioFraming& framing = item->framing_for(active_ratio_key);
    if (framing.mode != "crop") {
        return;
    }
    // Kept unrounded so that slow drags accumulate; the sliders show the nearest step.
    framing.offset_x = std::max(-1.0, std::min(1.0, framing.offset_x + dx));
    framing.offset_y = std::max(-1.0, std::min(1.0, framing.offset_y + dy));
    {
        const SyncingControls syncing(_syncing_controls);
        slider_x->setValue(offset_to_slider(framing.offset_x));
        slider_y->setValue(offset_to_slider(framing.offset_y));
    }
    _refresh_preview();
}

void VantolineApp::_reset_center() {
    // The syncing flag stays clear on purpose: each slider that actually moves stores
    // the framing and refreshes through the change handler, and one already at 0 does
    // nothing at all.
    slider_x->setValue(0);
    slider_y->setValue(0);
}

void VantolineApp::_set_matte_color(const std::string& hex_code) {
    matte_color = hex_code;
    _refresh_preview();
}

void VantolineApp::_pick_matte_color() {
    const QColor chosen = QColorDialog::getColor(QColor(QString::fromStdString(matte_color)), this,
                                                 QStringLiteral("Choose Matte Color"));
    if (!chosen.isValid()) {
        return;
    }
    matte_color = chosen.name().toStdString();
    _refresh_preview();
}

void VantolineApp::_apply_framing_to_all() {
    vantoline_core::ArtworkItem* item = _current_item();
    if (item == nullptr) {
        return;
    }
    const RatioFraming source = item->framing_for(active_ratio_key);
    for (const vantoline_core::RatioPreset& preset : RATIO_PRESETS) {
        RatioFraming& target = item->framing_for(std::string(preset.key));
        target.mode = source.mode;
        target.offset_x = source.offset_x;
        target.offset_y = source.offset_y;
        target.matte_percent = source.matte_percent;
    }
    status_label->setText(
        QStringLiteral("Applied %1 framing to all ratios for \"%2\".")
            .arg(QString::fromStdString(source.mode), QString::fromStdString(item->title)));
}
