// The printable size guide: one card per included ratio with the frame sizes it fits.
#include <algorithm>
#include <string>
#include <vector>

#include "core/fonts.h"
#include "core/presets.h"
#include "core/sheet_canvas.h"
#include "core/sheets.h"
#include "core/util.h"

namespace vantoline_core {

namespace {

constexpr Rgb kBackground{250, 248, 244};
constexpr Rgb kRule{214, 209, 200};
constexpr Rgb kAccent{23, 117, 93};
constexpr Rgb kInk{28, 36, 33};
constexpr Rgb kMuted{90, 98, 95};
constexpr Rgb kBody{75, 84, 80};
constexpr Rgb kCardFill{255, 255, 255};
constexpr Rgb kCardOutline{224, 220, 212};
constexpr Rgb kBadgeFill{232, 243, 239};

constexpr int kWidth = 1800;
// A card covers rows y to y + 210, that is 211 rows, so this pitch leaves 24 rows between cards.
constexpr int kRowPitch = 235;
constexpr int kFirstCardTop = 465;

// The result points into label's own characters and is valid only as long as they are; a label
// without a blank comes back whole.
std::string_view first_word(std::string_view label) {
    const std::size_t blank = label.find(' ');
    return blank == std::string_view::npos ? label : label.substr(0, blank);
}

}  // namespace

vips::VImage render_size_guide_image(std::string_view artwork_title,
                                     const std::vector<std::string>& ratio_keys,
                                     std::string_view shop_name, std::string_view scale_preset) {
    std::vector<const RatioPreset*> presets;
    for (const std::string& key : ratio_keys) {
        if (const RatioPreset* preset = RATIO_BY_KEY.find(key)) {
            presets.push_back(preset);
        }
    }
    const int n = static_cast<int>(presets.size());
    // The canvas cannot grow, so the height is settled before drawing. Two presets give y_end =
    // 935, tip_y = 980 and h = 1400; with one or none the minimums apply, tip_y = 900 and h =
    // 1360.
    const int y_end = kFirstCardTop + kRowPitch * n;
    const int tip_y = std::max(y_end + 45, 900);
    // The 420 pixels hold the tips, whose last line starts at tip_y + 212, and the footer at h -
    // 145, which is thus never above tip_y + 275.
    const int h = std::max(1360, tip_y + 420);

    SheetCanvas canvas(kWidth, h, kBackground);
    canvas.rectangle(64, 64, 1736, h - 64, std::nullopt, kRule, 4);
    canvas.rectangle(86, 86, 1714, h - 86, std::nullopt, kAccent, 3);

    const SheetFont f_eyebrow = _load_font(32, true);
    const SheetFont f_title = _load_font(74, true);
    const SheetFont f_sub = _load_font(38, false, artwork_title);
    const SheetFont f_card_title = _load_font(44, true);
    const SheetFont f_card_body = _load_font(34, false);
    const SheetFont f_footer = _load_font(30, false, shop_name);

    canvas.text(150, 170, "PRINTABLE WALL ART  /  SIZE GUIDE", f_eyebrow, kAccent);
    canvas.text(150, 230, "Included Print Ratios", f_title, kInk);
    // The limit counts code points, not bytes, so the cut cannot split a UTF-8 sequence.
    canvas.text(150, 335, "Artwork: " + utf8_prefix(artwork_title, 46), f_sub, kMuted);
    canvas.hline(150, 1650, 410, kRule, 3);

    int y = kFirstCardTop;
    for (const RatioPreset* preset : presets) {
        canvas.rounded_rectangle(150, y, 1650, y + 210, 20, kCardFill, kCardOutline, 2);
        // The badge keeps 36 pixels from the card's top and bottom; change it together with the
        // card's 210.
        canvas.rounded_rectangle(185, y + 36, 365, y + 174, 14, kBadgeFill);
        canvas.text(222, y + 76, first_word(preset->label), f_card_title, kAccent);
        canvas.text(405, y + 38, preset->label, f_card_title, kInk);
        // scale_preset affects the sheet only through this list of sizes.
        canvas.text(405, y + 104, "Fits frame sizes: " + preset->sizes_for_scale(scale_preset),
                    f_card_body, kBody);
        // This step must match the one in y_end, or the cards would run into the tips.
        y += kRowPitch;
    }

    canvas.hline(150, 1650, tip_y, kRule, 3);
    canvas.text(150, tip_y + 40, "Printing Tips:", f_card_title, kInk);
    canvas.text(150, tip_y + 104,
                "\u2022 All files are exported at 300 DPI for crisp local or print-shop output.",
                f_card_body, kBody);
    canvas.text(150, tip_y + 158,
                "\u2022 Pick the file matching your frame aspect ratio so nothing gets stretched.",
                f_card_body, kBody);
    canvas.text(150, tip_y + 212,
                "\u2022 Colors vary slightly by screen calibration, paper stock, and printer ink.",
                f_card_body, kBody);

    // Stripping comes before the test, so a name of blanks alone prints no footer, and before the
    // cut, so leading blanks do not use up the 48 code points.
    const std::string shop = strip_unicode_whitespace(shop_name);
    if (!shop.empty()) {
        canvas.text(150, h - 145, "Prepared by " + utf8_prefix(shop, 48), f_footer, kAccent);
    }
    return canvas.finish();
}

}  // namespace vantoline_core
