/*
 * Works out the pixel size of a print and how many source pixels fall on each printed inch. The
 * estimate takes its inches from compute_target_pixels, applies the framing and labels the rounded
 * result. Source and preset dimensions serve as divisors, so they must be positive.
 */
#include "core/sizing.h"

#include <algorithm>

#include "core/util.h"

namespace vantoline_core {

PrintSize compute_target_pixels(const ArtworkItem& item, const RatioPreset& preset,
                                std::string_view scale_preset) {
    const PrintSize base = preset.target_dimensions(item.resolved_orientation(), scale_preset);
    // Other presets keep their full pixel size even when the source is smaller.
    if (scale_preset != "native") {
        return base;
    }
    // The shape comes from the whole pixel numbers, not from the inches.
    const double ratio = static_cast<double>(base.px_w) / static_cast<double>(base.px_h);
    const double src_ratio = static_cast<double>(item.width) / static_cast<double>(item.height);
    int capped_w = 0;
    int capped_h = 0;
    // The source is relatively wider than the print, so its height is the limit: 3000x2000 against
    // 4000x5000 (ratio 0.8) gives 1600x2000.
    if (src_ratio >= ratio) {
        capped_h = std::min(item.height, base.px_h);
        capped_w = std::max(1, round_half_even(capped_h * ratio));
    } else {
        capped_w = std::min(item.width, base.px_w);
        // A 2000x3000 source against the same 4000x5000 gives 2000x2500. The lower bound of 1
        // keeps a very thin shape from rounding to zero.
        capped_h = std::max(1, round_half_even(capped_w / ratio));
    }
    return PrintSize{capped_w, capped_h, base.inch_w, base.inch_h};
}

std::string dpi_quality_label(int effective_dpi) {
    if (effective_dpi >= 280) {
        return "Sharp (300 DPI ready)";
    }
    if (effective_dpi >= 200) {
        return "Good (light upscale)";
    }
    if (effective_dpi >= 150) {
        return "Fair (moderate upscale)";
    }
    return "Low source resolution";
}

DpiEstimate estimate_effective_dpi(const ArtworkItem& item, const RatioPreset& preset,
                                   std::string_view scale_preset, const RatioFraming& framing) {
    const PrintSize size = compute_target_pixels(item, preset, scale_preset);
    const double inch_w = size.inch_w;
    const double inch_h = size.inch_h;
    const double width = item.width;
    const double height = item.height;
    int dpi = 0;
    if (framing.mode == "matte") {
        // The percentage is taken off each side, so the clamp at 0.25 leaves at least half of each
        // dimension.
        const double pad_frac = std::clamp(framing.matte_percent / 100.0, 0.0, 0.25);
        const double inner_w = inch_w * (1.0 - 2.0 * pad_frac);
        const double inner_h = inch_h * (1.0 - 2.0 * pad_frac);
        // Inches per source pixel, the smaller so that the whole artwork fits. 3000x2000 on 10x8
        // inches with a 10 percent matte has 8x6.4 left; 8 / 3000 wins, giving 375 DPI.
        const double scale = std::min(inner_w / width, inner_h / height);
        dpi = scale > 0.0 ? round_half_even(1.0 / scale) : DPI_TARGET;
    } else {
        // Other modes count only the largest part of the source with the print's shape: 3000x2000
        // on 8x10 inches uses 1600x2000, giving 200 DPI.
        const double target_ratio = inch_w / inch_h;
        const double src_ratio = width / height;
        double used_w = width;
        double used_h = height;
        if (src_ratio >= target_ratio) {
            used_w = height * target_ratio;
            used_h = height;
        } else {
            used_w = width;
            used_h = width / target_ratio;
        }
        // Both quotients are equal apart from floating-point error, which min() settles.
        dpi = round_half_even(std::min(used_w / inch_w, used_h / inch_h));
    }
    return DpiEstimate{dpi, dpi_quality_label(dpi)};
}

}  // namespace vantoline_core
