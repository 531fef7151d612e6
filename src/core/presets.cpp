/*
 * Answers lookups on the fixed preset tables and derives print sizes, size texts and framings from
 * them. Keys are matched exactly by linear scan, which is enough for tables this small. A print
 * size starts from the preset's portrait inches, is turned to the wanted orientation and only then
 * converted to pixels.
 */
#include "core/presets.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/util.h"

namespace vantoline_core {

bool is_supported_extension(std::string_view lower_suffix) {
    return std::find(SUPPORTED_EXTENSIONS.begin(), SUPPORTED_EXTENSIONS.end(), lower_suffix) !=
           SUPPORTED_EXTENSIONS.end();
}

bool is_scale_preset(std::string_view key) {
    return std::any_of(SCALE_PRESETS.begin(), SCALE_PRESETS.end(),
                       [key](const ScalePreset& s) { return s.key == key; });
}

PrintSize RatioPreset::target_dimensions(std::string_view orientation,
                                         std::string_view scale_preset) const {
    // "native" takes the full inches as well; no limit from the source's size is applied here.
    InchPair base = scale_preset == "medium" ? medium_inches : full_inches;
    // The strict comparisons leave a square pair unswapped in either orientation.
    if (orientation == "landscape" && base.h > base.w) {
        std::swap(base.w, base.h);
    } else if (orientation == "portrait" && base.w > base.h) {
        std::swap(base.w, base.h);
    }
    // For the 2x3 preset at full scale, 24 x 36 inches gives 7200 x 10800 pixels. The floor of 1
    // keeps a tiny size from rounding to zero.
    const int px_w = std::max(1, round_half_even(base.w * DPI_TARGET));
    const int px_h = std::max(1, round_half_even(base.h * DPI_TARGET));
    return PrintSize{px_w, px_h, base.w, base.h};
}

std::string RatioPreset::sizes_for_scale(std::string_view scale_preset) const {
    if (scale_preset == "medium") {
        return std::string(medium_sizes_text);
    }
    if (scale_preset == "native") {
        return "Native resolution (" + std::string(medium_sizes_text) + ")";
    }
    return std::string(sizes_text);
}

std::string RatioPreset::short_tag_for_scale(std::string_view scale_preset) const {
    if (scale_preset == "medium") {
        return std::string(medium_short_tag);
    }
    if (scale_preset == "native") {
        return "Native DPI";
    }
    return std::string(short_tag);
}

const RatioPreset* RatioByKey::find(std::string_view key) const {
    for (const RatioPreset& p : RATIO_PRESETS) {
        if (p.key == key) {
            // Points into the constant preset table, so the pointer stays valid for the whole
            // program.
            return &p;
        }
    }
    return nullptr;
}

const RatioPreset& RatioByKey::at(std::string_view key) const {
    const RatioPreset* p = find(key);
    if (p == nullptr) {
        throw std::out_of_range("Unknown ratio preset: " + std::string(key));
    }
    return *p;
}

std::string ArtworkItem::resolved_orientation() const {
    if (orientation == "portrait" || orientation == "landscape") {
        return orientation;
    }
    // Reached for "auto" and for any other unrecognised value.
    return width > height ? "landscape" : "portrait";
}

RatioFraming& ArtworkItem::framing_for(const std::string& ratio_key) {
    // try_emplace leaves an existing framing untouched, and std::map does not move its entries
    // when others are added.
    return framings.try_emplace(ratio_key).first->second;
}

RatioFraming framing_or_default(const ArtworkItem& item, const std::string& ratio_key) {
    const auto it = item.framings.find(ratio_key);
    return it == item.framings.end() ? RatioFraming{} : it->second;
}

}  // namespace vantoline_core
