// Crop geometry and ratio rendering: one source image to the pixels of one print.
#pragma once

#include <vips/vips8>

#include "core/names.h"
#include "core/presets.h"
#include "core/resample.h"

namespace vantoline_core {

enum class Resample { Lanczos, Bilinear };

// A crop box in source pixels; right and bottom are exclusive.
struct CropBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const CropBox&) const = default;
};

// The window of the source with the target's aspect ratio, placed by the offsets
// (-1..1, clamped) along the axis with slack. Always inside the source, sides >= 1.
CropBox compute_crop_box(int src_w, int src_h, int target_w, int target_h, double offset_x = 0.0,
                         double offset_y = 0.0);

// `img` resampled with `filter`, keeping its shape, to fit whole inside box_w x box_h:
// a smaller image is enlarged; each side is rounded half to even and at least 1 px.
// Throws vips::VError.
vips::VImage _resample_to_fit(const vips::VImage& img, int box_w, int box_h, ResampleFilter filter);

// `img` corrected for EXIF orientation and normalised to 8-bit RGB, or RGBA when
// `keep_alpha` and the image has alpha; otherwise alpha is flattened onto `bg_rgb`
// (an sRGB colour, converted into the image's own RGB profile when it keeps one).
// Grey, palette, CMYK and 16-bit inputs end as 8-bit sRGB. Throws vips::VError.
vips::VImage _prepare_rgb_or_rgba(const vips::VImage& img, const Rgb& bg_rgb, bool keep_alpha);

// The print at exactly target_w x target_h: a crop placed by the framing's offsets and
// resampled, or (mode "matte") the whole source fitted inside a border of `matte_rgb`.
// Alpha survives only with keep_alpha in mode "crop". The matte and background colours
// are sRGB: a print that keeps a wide-gamut profile gets them converted into it, so
// that colour-managed viewers show the chosen colour. Throws vips::VError.
vips::VImage render_ratio_image(const vips::VImage& source_img, int target_w, int target_h,
                                const RatioFraming& framing, const Rgb& matte_rgb,
                                bool keep_alpha = false, Resample resample = Resample::Lanczos);

}  // namespace vantoline_core
