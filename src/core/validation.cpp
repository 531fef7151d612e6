/*
 * Refuses an unusable export request by throwing VantolineError at the first rule that fails, so a
 * request with two mistakes reports the earlier one. Values pass through unchanged: nothing is
 * clamped or corrected.
 */
#include "core/validation.h"

#include "core/errors.h"
#include "core/names.h"

namespace vantoline_core {

std::vector<std::string> validate_export_options(const std::vector<ArtworkItem>& artworks,
                                                 const ExportOptions& options) {
    if (artworks.empty()) {
        throw VantolineError("Add at least one artwork image before exporting.");
    }
    if (options.ratio_keys.empty()) {
        throw VantolineError("Select at least one aspect ratio to export.");
    }
    for (const std::string& key : options.ratio_keys) {
        if (!RATIO_BY_KEY.contains(key)) {
            throw VantolineError("Unknown ratio preset: " + key);
        }
    }
    // The match is exact and case-sensitive: "jpg" passes, "JPG" and "jpeg" throw.
    if (options.output_format != "jpg" && options.output_format != "png") {
        throw VantolineError("Output format must be JPG or PNG.");
    }
    if (!is_scale_preset(options.scale_preset)) {
        throw VantolineError("Invalid print scale preset.");
    }
    // Both ends are allowed: 75 and 98 pass, 74 and 99 throw. The range is checked for PNG output
    // too.
    if (options.jpg_quality < 75 || options.jpg_quality > 98) {
        throw VantolineError("JPEG quality must be between 75 and 98.");
    }
    // The negated form also refuses NaN.
    if (options.create_zip && !(options.max_zip_mb >= 5.0 && options.max_zip_mb <= 50.0)) {
        throw VantolineError("Max ZIP size must be between 5 MB and 50 MB.");
    }
    (void)parse_hex_color(options.matte_color);
    return options.ratio_keys;
}

}  // namespace vantoline_core
