// The drawn sheets: the printable size guide and the listing overview card.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <vips/vips8>

namespace vantoline_core {

// The printable size guide: an 8-bit RGB image 1800 pixels wide whose height grows with
// the number of known ratio keys (unknown keys are skipped, repeated keys drawn twice).
// Throws std::runtime_error when drawing fails.
vips::VImage render_size_guide_image(std::string_view artwork_title,
                                     const std::vector<std::string>& ratio_keys,
                                     std::string_view shop_name = "",
                                     std::string_view scale_preset = "full");

// The 2000 x 2000 RGB listing card: the whole source fitted into a framed mat, the
// ratios (first six known keys) on the right, title and note below. `source_img` is
// not changed. Throws vips::VError / std::runtime_error.
vips::VImage render_listing_preview_image(const vips::VImage& source_img,
                                          std::string_view artwork_title,
                                          const std::vector<std::string>& ratio_keys,
                                          std::string_view shop_name = "",
                                          std::string_view scale_preset = "full");

}  // namespace vantoline_core
