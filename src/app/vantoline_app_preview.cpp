// Live preview refresh and the preview proxy cache: every framing change redraws the
// badge, the information line and a small rendering of the selected artwork.
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QString>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/preview_proxy.h"
#include "app/preview_stage.h"
#include "app/vantoline_app.h"
#include "core/names.h"
#include "core/presets.h"
#include "core/rendering.h"
#include "core/sizing.h"
#include "core/util.h"

namespace {

// The preview's longer side, and the least size of either side.
constexpr double kPreviewBox = 640.0;
constexpr int kPreviewMinSide = 48;
// Aspect differences at or below this leave nothing worth panning.
constexpr double kSlackEpsilon = 0.005;

const QString kBadgeBaseStyle =
    QStringLiteral("font-size: 11px; font-weight: 700; padding: 3px 10px; border-radius: 10px; ");

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString badge_style_for(int est_dpi) {
    if (est_dpi >= 280) {
        return QStringLiteral("background: #e4f3ed; color: #156d56;");
    }
    if (est_dpi >= 150) {
        return QStringLiteral("background: #fef3dc; color: #9c5700;");
    }
    return QStringLiteral("background: #fde8e8; color: #a82d2d;");
}

// Inches as printf's "%g" writes them (six significant digits, no trailing zeros), but
// independent of the process locale, which Qt sets from the environment.
QString inches_text(double inches) {
    return QString::number(inches, 'g', 6);
}

// Error texts of the image library end with a line feed; the information line shows one
// line.
QString error_text(const std::exception& error) {
    QString text = QString::fromUtf8(error.what());
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

}  // namespace

vips::VImage VantolineApp::_load_preview_proxy(const std::filesystem::path& path) {
    if (const auto cached = _proxy_cache.find(path); cached != _proxy_cache.end()) {
        return cached->second;
    }
    // Once cached, a proxy is never read from disk again, even when the file changes or
    // is deleted while its artwork stays queued.
    std::optional<vips::VImage> read_ahead = _proxy_read_ahead.take(path);
    const vips::VImage proxy =
        read_ahead ? std::move(*read_ahead) : load_preview_proxy_uncached(path);
    remember_preview_proxy(_proxy_cache, path, proxy);
    return proxy;
}

void VantolineApp::_read_ahead_neighbour_proxies() {
    std::vector<std::filesystem::path> paths;
    if (selected_index) {
        for (const int row : {*selected_index + 1, *selected_index - 1}) {
            if (row >= 0 && row < static_cast<int>(artworks.size())) {
                const std::filesystem::path& path = artworks[static_cast<std::size_t>(row)].path;
                if (!_proxy_cache.contains(path)) {
                    paths.push_back(path);
                }
            }
        }
    }
    _proxy_read_ahead.read_only(paths);
}

void VantolineApp::_refresh_preview() {
    vantoline_core::ArtworkItem* item = _current_item();
    if (item == nullptr) {
        dpi_badge->hide();
        preview_info->setText(QStringLiteral(
            "Add wall art images or click \"Load Demo Sample\" to inspect framing."));
        preview_stage->set_preview(QPixmap(), false);
        return;
    }

    const vantoline_core::RatioPreset& preset = vantoline_core::RATIO_BY_KEY.at(active_ratio_key);
    const vantoline_core::RatioFraming framing = item->framing_for(active_ratio_key);
    const std::string scale_key = _current_scale_key();

    const vantoline_core::PrintSize target =
        vantoline_core::compute_target_pixels(*item, preset, scale_key);
    const vantoline_core::DpiEstimate dpi =
        vantoline_core::estimate_effective_dpi(*item, preset, scale_key, framing);

    const double target_ratio = static_cast<double>(target.px_w) / target.px_h;
    const double src_ratio = static_cast<double>(item->width) / item->height;
    const bool crop = framing.mode == "crop";
    const bool has_x_slack = crop && (src_ratio - target_ratio) > kSlackEpsilon;
    const bool has_y_slack = crop && (target_ratio - src_ratio) > kSlackEpsilon;
    slider_x->setEnabled(has_x_slack);
    slider_y->setEnabled(has_y_slack);

    dpi_badge->setStyleSheet(kBadgeBaseStyle + badge_style_for(dpi.effective_dpi));
    dpi_badge->setText(
        QStringLiteral("~%1 DPI  •  %2").arg(dpi.effective_dpi).arg(qstr(dpi.label)));
    dpi_badge->show();

    preview_info->setText(
        QStringLiteral("%1  •  Output: %2 × %3 px (%4×%5 in @ 300 DPI)  •  Fits: %6")
            .arg(qstr(preset.label))
            .arg(target.px_w)
            .arg(target.px_h)
            .arg(inches_text(target.inch_w), inches_text(target.inch_h),
                 qstr(preset.sizes_for_scale(scale_key))));

    const double scale = std::min(kPreviewBox / target.px_w, kPreviewBox / target.px_h);
    const int disp_w =
        std::max(kPreviewMinSide, vantoline_core::round_half_even(target.px_w * scale));
    const int disp_h =
        std::max(kPreviewMinSide, vantoline_core::round_half_even(target.px_h * scale));

    try {
        const vips::VImage proxy_img = _load_preview_proxy(item->path);
        const vips::VImage rendered = vantoline_core::render_ratio_image(
            proxy_img, disp_w, disp_h, framing, vantoline_core::parse_hex_color(matte_color),
            /*keep_alpha=*/false, vantoline_core::Resample::Bilinear);
        preview_stage->set_preview(_image_to_qpixmap(rendered), crop);
    } catch (const std::exception& error) {
        preview_info->setText(QStringLiteral("Preview error: ") + error_text(error));
        preview_stage->set_preview(QPixmap(), false);
    }
}
