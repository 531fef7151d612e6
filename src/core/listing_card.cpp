// The square listing overview card: the whole artwork in a framed mat, what the
// download holds on the right, title and note below.
#include <algorithm>
#include <string>
#include <vector>

#include "core/fonts.h"
#include "core/presets.h"
#include "core/qt_image_bridge.h"
#include "core/rendering.h"
#include "core/resample.h"
#include "core/sheet_canvas.h"
#include "core/sheets.h"
#include "core/util.h"

namespace vantoline_core {

namespace {

constexpr Rgb kBackground{245, 242, 236};
constexpr Rgb kShadow{214, 209, 200};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kFrame{36, 38, 37};
constexpr Rgb kAccent{23, 117, 93};
constexpr Rgb kInk{28, 36, 33};
constexpr Rgb kCount{82, 92, 88};
constexpr Rgb kTag{75, 84, 80};
constexpr Rgb kNote{90, 98, 95};
constexpr Rgb kCardOutline{224, 220, 212};

constexpr int kSize = 2000;
constexpr int kBoxX = 225;
constexpr int kBoxY = 265;
constexpr int kBoxW = 930;
constexpr int kBoxH = 1330;
constexpr int kColumnX = 1330;
constexpr std::size_t kMaxCards = 6;

// The prepared source keeps its own RGB profile (prints carry it), but the card is an
// untagged sRGB picture: wide-gamut artwork (Adobe RGB, Display P3) would look dull on
// the listing unless its colours are converted. A profile that cannot be used leaves
// the pixels as they are rather than failing the export.
vips::VImage as_srgb(const vips::VImage& art) {
    if (art.get_typeof(VIPS_META_ICC_NAME) == 0) {
        return art;
    }
    try {
        return art
            .icc_transform("srgb", vips::VImage::option()->set("embedded", true)->set("depth", 8))
            .copy_memory();
    } catch (const vips::VError&) {
        return art;
    }
}

}  // namespace

vips::VImage render_listing_preview_image(const vips::VImage& source_img,
                                          std::string_view artwork_title,
                                          const std::vector<std::string>& ratio_keys,
                                          std::string_view shop_name,
                                          std::string_view scale_preset) {
    SheetCanvas canvas(kSize, kSize, kBackground);
    const vips::VImage prepared = _prepare_rgb_or_rgba(source_img, kWhite, false);

    canvas.rounded_rectangle(144, 188, 1264, 1708, 10, kShadow);
    canvas.rectangle(130, 170, 1250, 1690, kWhite, kFrame, 26);

    const vips::VImage art =
        as_srgb(_resample_to_fit(prepared, kBoxW, kBoxH, ResampleFilter::Lanczos3));
    const int art_x = kBoxX + floor_div(kBoxW - art.width(), 2);
    const int art_y = kBoxY + floor_div(kBoxH - art.height(), 2);
    canvas.paste(qimage_from_vimage(art), art_x, art_y);

    const SheetFont f_eyebrow = _load_font(30, true);
    const SheetFont f_head = _load_font(58, true);
    const SheetFont f_sub = _load_font(34, false, shop_name);
    const SheetFont f_item = _load_font(36, true);
    const SheetFont f_title_foot = _load_font(36, true, artwork_title);
    const SheetFont f_small = _load_font(28, false);

    canvas.text(kColumnX, 190, "DIGITAL DOWNLOAD", f_eyebrow, kAccent);
    canvas.text(kColumnX, 245, "300 DPI\nPrint Pack", f_head, kInk);
    canvas.text(kColumnX, 410, std::to_string(ratio_keys.size()) + " Printable Ratios Included",
                f_sub, kCount);
    canvas.hline(kColumnX, 1870, 475, kShadow, 3);

    int iy = 520;
    const std::size_t considered = std::min(ratio_keys.size(), kMaxCards);
    for (std::size_t i = 0; i < considered; ++i) {
        const RatioPreset* preset = RATIO_BY_KEY.find(ratio_keys[i]);
        if (preset == nullptr) {
            continue;
        }
        canvas.rounded_rectangle(kColumnX, iy, 1870, iy + 150, 16, kWhite, kCardOutline, 2);
        canvas.text(1358, iy + 24, preset->label, f_item, kAccent);
        canvas.text(1358, iy + 82, preset->short_tag_for_scale(scale_preset), f_small, kTag);
        iy += 175;
    }

    canvas.text(130, 1790, utf8_prefix(artwork_title, 48), f_title_foot, kInk);
    std::string footer_note = "Ready for home & print-shop framing  \u2022  300 DPI";
    const std::string shop = strip_unicode_whitespace(shop_name);
    if (!shop.empty()) {
        footer_note = utf8_prefix(shop, 36) + "  \u2022  " + footer_note;
    }
    canvas.text(130, 1852, footer_note, f_sub, kNote);
    return canvas.finish();
}

}  // namespace vantoline_core
