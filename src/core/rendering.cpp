#include "core/rendering.h"

#include <lcms2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/resample.h"
#include "core/util.h"

namespace vantoline_core {
namespace {

using vips::VImage;

// The colour space signature of an ICC profile header ("RGB ", "GRAY", "CMYK", ...),
// empty when the image carries no usable profile.
std::string icc_colour_space(const VImage& img) {
    if (img.get_typeof(VIPS_META_ICC_NAME) == 0) {
        return {};
    }
    size_t length = 0;
    const void* data = img.get_blob(VIPS_META_ICC_NAME, &length);
    if (data == nullptr || length < 20) {
        return {};
    }
    return std::string(static_cast<const char*>(data) + 16, 4);
}

VImage without_field(const VImage& img, const char* field) {
    if (img.get_typeof(field) == 0) {
        return img;
    }
    // Metadata lives on the image header: change it on a fresh copy only, since the
    // caller's image may be shared with other renders.
    VImage copy = img.copy();
    copy.remove(field);
    return copy;
}

// Turns rotated or mirrored camera files upright. Only a tag other than 1 means a
// turn; the result never carries a tag, so a second call never turns it again.
VImage upright(const VImage& img) {
    if (img.get_typeof(VIPS_META_ORIENTATION) != 0 && img.get_int(VIPS_META_ORIENTATION) != 1) {
        return img.autorot();
    }
    return without_field(img, VIPS_META_ORIENTATION);
}

// 8-bit sRGB-ordered colour bands (3, or 4 with alpha), whatever the source holds.
// An RGB source keeps its ICC profile attached and its pixel values as they are: the
// profile tells printers and viewers what the numbers mean, so an Adobe RGB or
// Display P3 artwork prints with its own gamut. Sources in other colour spaces are
// converted to sRGB, through their own profile where they carry one.
VImage to_rgb8(const VImage& img) {
    VImage out = img;
    const VipsInterpretation interp = out.guess_interpretation();
    const std::string profile = icc_colour_space(out);

    if (interp == VIPS_INTERPRETATION_CMYK) {
        // icc_transform falls back to libvips' built-in CMYK profile when the file
        // has none, and attaches the sRGB profile to what it returns.
        out = out.icc_transform(
            "srgb",
            VImage::option()->set("input_profile", "cmyk")->set("embedded", true)->set("depth", 8));
    } else if ((interp == VIPS_INTERPRETATION_B_W || interp == VIPS_INTERPRETATION_GREY16) &&
               profile == "GRAY") {
        out = out.icc_transform("srgb", VImage::option()->set("embedded", true)->set("depth", 8));
    } else if (interp == VIPS_INTERPRETATION_MULTIBAND || interp == VIPS_INTERPRETATION_HISTOGRAM ||
               interp == VIPS_INTERPRETATION_MATRIX || interp == VIPS_INTERPRETATION_FOURIER) {
        // Pixels without a colour meaning (e.g. built in memory): 1-2 bands are grey
        // (+ alpha), 3-4 bands RGB (+ alpha).
        if (out.format() != VIPS_FORMAT_UCHAR) {
            out = out.cast(VIPS_FORMAT_UCHAR);
        }
        const auto as = out.bands() < 3 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
        out = out.copy(VImage::option()->set("interpretation", as));
        if (as == VIPS_INTERPRETATION_B_W) {
            out = out.colourspace(VIPS_INTERPRETATION_sRGB);
        }
    } else {
        // sRGB, RGB16, grey, Lab, XYZ, scRGB, coded images: libvips' own conversions.
        out = out.colourspace(VIPS_INTERPRETATION_sRGB);
    }

    if (out.format() != VIPS_FORMAT_UCHAR) {
        out = out.cast(VIPS_FORMAT_UCHAR);
    }
    if (out.bands() > 4) {
        out = out.extract_band(0, VImage::option()->set("n", 4));
    }
    // A profile that describes another colour space than the pixels now have would
    // make a reader misinterpret them; after a conversion the pixels are sRGB.
    if (!icc_colour_space(out).empty() && icc_colour_space(out) != "RGB ") {
        out = without_field(out, VIPS_META_ICC_NAME);
    }
    if (out.interpretation() != VIPS_INTERPRETATION_sRGB) {
        out = out.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }
    return out;
}

std::vector<double> rgb_vector(const Rgb& rgb) {
    return {static_cast<double>(rgb.r), static_cast<double>(rgb.g), static_cast<double>(rgb.b)};
}

// --- Colours in the print's profile -----------------------------------------------------
// Matte and background colours are sRGB codes. A print that keeps a wide-gamut profile
// (Display P3, Adobe RGB) holds numbers in that space, so the colour is converted into
// it before painting; otherwise every colour-managed viewer shows another colour than
// the one chosen. Untagged and sRGB prints take the code as it is.

struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileClose>;

struct TransformDelete {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformPtr = std::unique_ptr<void, TransformDelete>;

bool describes_srgb(cmsHPROFILE profile) {
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    return std::string_view(text).find("sRGB") != std::string_view::npos;
}

// `srgb` in the colour space of the RGB profile `icc`, relative colorimetric (a colour
// the profile can hold keeps its appearance exactly). Unchanged when the profile is
// sRGB itself, is not an RGB profile or cannot be read: a profile that cannot be used
// must not fail the print.
Rgb convert_from_srgb(std::string_view icc, const Rgb& srgb) {
    const ProfilePtr target(
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
    if (!target || cmsGetColorSpace(target.get()) != cmsSigRgbData ||
        describes_srgb(target.get())) {
        return srgb;
    }
    const ProfilePtr source(cmsCreate_sRGBProfile());
    const TransformPtr transform(cmsCreateTransform(source.get(), TYPE_RGB_DBL, target.get(),
                                                    TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                    cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
    if (!source || !transform) {
        return srgb;
    }
    const double in[3] = {srgb.r / 255.0, srgb.g / 255.0, srgb.b / 255.0};
    double out[3] = {};
    cmsDoTransform(transform.get(), in, out, 1);
    const auto level = [](double v) { return std::clamp(round_half_even(v * 255.0), 0, 255); };
    return Rgb{level(out[0]), level(out[1]), level(out[2])};
}

// `srgb` as the numbers to paint into `img`, which holds 8-bit RGB pixels. One export
// paints the same colour into every print of an artwork and the preview repaints it on
// every change, so conversions are remembered (the profile is the key, a few KB).
Rgb colour_for(const VImage& img, const Rgb& srgb) {
    if (icc_colour_space(img) != "RGB ") {
        return srgb;
    }
    size_t length = 0;
    const auto* data = static_cast<const char*>(img.get_blob(VIPS_META_ICC_NAME, &length));
    std::string icc(data, length);
    const int code = (srgb.r << 16) | (srgb.g << 8) | srgb.b;

    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, Rgb> converted;
    constexpr std::size_t kRemembered = 64;
    const std::lock_guard lock(mutex);
    auto key = std::make_pair(std::move(icc), code);
    if (const auto found = converted.find(key); found != converted.end()) {
        return found->second;
    }
    if (converted.size() >= kRemembered) {
        converted.clear();
    }
    const Rgb colour = convert_from_srgb(key.first, srgb);
    converted.emplace(std::move(key), colour);
    return colour;
}

}  // namespace

CropBox compute_crop_box(int src_w, int src_h, int target_w, int target_h, double offset_x,
                         double offset_y) {
    const double target_ratio = static_cast<double>(target_w) / target_h;
    const double src_ratio = static_cast<double>(src_w) / src_h;
    const double ox = std::max(-1.0, std::min(1.0, offset_x));
    const double oy = std::max(-1.0, std::min(1.0, offset_y));

    int crop_w = src_w;
    int crop_h = src_h;
    int left = 0;
    int top = 0;
    if (src_ratio > target_ratio) {
        crop_w = std::max(1, std::min(src_w, round_half_even(src_h * target_ratio)));
        const int slack_x = src_w - crop_w;
        left = round_half_even((slack_x / 2.0) * (1.0 + ox));
    } else {
        crop_h = std::max(1, std::min(src_h, round_half_even(src_w / target_ratio)));
        const int slack_y = src_h - crop_h;
        top = round_half_even((slack_y / 2.0) * (1.0 + oy));
    }
    left = std::max(0, std::min(src_w - crop_w, left));
    top = std::max(0, std::min(src_h - crop_h, top));
    return CropBox{left, top, left + crop_w, top + crop_h};
}

vips::VImage _resample_to_fit(const vips::VImage& img, int box_w, int box_h,
                              ResampleFilter filter) {
    const int src_w = img.width();
    const int src_h = img.height();
    const double scale =
        std::min(static_cast<double>(box_w) / src_w, static_cast<double>(box_h) / src_h);
    const int new_w = std::max(1, round_half_even(src_w * scale));
    const int new_h = std::max(1, round_half_even(src_h * scale));
    return resample_to_size(img, new_w, new_h, filter);
}

vips::VImage _prepare_rgb_or_rgba(const vips::VImage& img, const Rgb& bg_rgb, bool keep_alpha) {
    VImage out = to_rgb8(upright(img));
    if (out.bands() == 4 && !keep_alpha) {
        out = out.flatten(VImage::option()->set("background", rgb_vector(colour_for(out, bg_rgb))));
        if (out.format() != VIPS_FORMAT_UCHAR) {
            out = out.cast(VIPS_FORMAT_UCHAR);
        }
    }
    return out;
}

vips::VImage render_ratio_image(const vips::VImage& source_img, int target_w, int target_h,
                                const RatioFraming& framing, const Rgb& matte_rgb, bool keep_alpha,
                                Resample resample) {
    const bool crop_mode = framing.mode == "crop";
    const VImage prepared = _prepare_rgb_or_rgba(source_img, matte_rgb, keep_alpha && crop_mode);
    const ResampleFilter filter =
        resample == Resample::Bilinear ? ResampleFilter::Triangle : ResampleFilter::Lanczos3;

    if (framing.mode == "matte") {
        const double pad_frac = std::max(0.0, std::min(0.25, framing.matte_percent / 100.0));
        const int pad_x = round_half_even(target_w * pad_frac);
        const int pad_y = round_half_even(target_h * pad_frac);
        const int avail_w = std::max(1, target_w - 2 * pad_x);
        const int avail_h = std::max(1, target_h - 2 * pad_y);
        // A small source is enlarged to fill the available area.
        const VImage resized = _resample_to_fit(prepared, avail_w, avail_h, filter);
        // div rounds down, so an odd leftover pixel goes to the right / bottom border.
        const int paste_x = floor_div(target_w - resized.width(), 2);
        const int paste_y = floor_div(target_h - resized.height(), 2);
        return resized.embed(paste_x, paste_y, target_w, target_h,
                             VImage::option()
                                 ->set("extend", VIPS_EXTEND_BACKGROUND)
                                 ->set("background", rgb_vector(colour_for(prepared, matte_rgb))));
    }

    // Crop before resampling, so only the kept window is filtered.
    const CropBox box = compute_crop_box(prepared.width(), prepared.height(), target_w, target_h,
                                         framing.offset_x, framing.offset_y);
    const VImage cropped =
        prepared.extract_area(box.left, box.top, box.right - box.left, box.bottom - box.top);
    if (cropped.width() == target_w && cropped.height() == target_h) {
        return cropped;
    }
    return resample_to_size(cropped, target_w, target_h, filter);
}

}  // namespace vantoline_core
