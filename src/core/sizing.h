// Print sizing and effective DPI: pure arithmetic on the artwork record, no file or
// image access (the live preview calls both on every control change).
#pragma once

#include <string>
#include <string_view>

#include "core/presets.h"

namespace vantoline_core {

// Output pixel size and print inches of `item` at `preset` and `scale_preset`. For
// "native" the pixels are capped by the source size while the inches stay the full ones.
PrintSize compute_target_pixels(const ArtworkItem& item, const RatioPreset& preset,
                                std::string_view scale_preset);

struct DpiEstimate {
    int effective_dpi = 0;
    std::string label;
    bool operator==(const DpiEstimate&) const = default;
};

// Source pixels per printed inch under `framing`, with its quality label:
// >= 280 "Sharp (300 DPI ready)", >= 200 "Good (light upscale)",
// >= 150 "Fair (moderate upscale)", else "Low source resolution".
DpiEstimate estimate_effective_dpi(const ArtworkItem& item, const RatioPreset& preset,
                                   std::string_view scale_preset, const RatioFraming& framing);

// The quality label for a whole-number effective DPI.
std::string dpi_quality_label(int effective_dpi);

}  // namespace vantoline_core
