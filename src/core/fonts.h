// Fonts of the drawn sheets: a fixed list of system font files per weight, CJK-capable
// faces first when the text to draw needs them, and a built-in fallback font.
#pragma once

#include <QFont>

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantoline_core {

// Pixel size of the built-in fallback font (used when no candidate file opens; the
// requested size is not applied to it).
inline constexpr int DEFAULT_FONT_PIXEL_SIZE = 16;

// A font ready to draw with QPainter.
struct SheetFont {
    QFont font;                  // pixel-sized (QFont::pixelSize)
    std::string candidate;       // the candidate file name that loaded, e.g. "segoeuib.ttf"
    std::filesystem::path file;  // the file actually opened (empty for the fallback)
    bool is_default = false;     // true when no candidate could be opened
};

// True when any code point of the UTF-8 `text` is U+2E80 or higher (CJK radicals and
// everything after them: kana, Hangul, fullwidth forms, emoji). Empty text: false.
bool text_needs_cjk(std::string_view text);

// The candidate font file names, in the order they are tried.
std::span<const std::string_view> font_candidates(bool needs_cjk, bool bold);

// Loads the first candidate for (`text` needs CJK, `bold`) that opens as a font at
// `size` pixels, trying for each candidate the file in fonts_folder() and then the
// bare file name (relative to the working folder). Missing, unreadable or unusable
// files move on to the next attempt; when all fail the built-in default font at
// DEFAULT_FONT_PIXEL_SIZE is returned. Each font file is registered with Qt once per
// process. Safe to call from any thread; first makes sure a QGuiApplication exists and
// throws std::runtime_error when none can be had (ensure_gui_application).
SheetFont _load_font(int size, bool bold = false, std::string_view text = "");

// The folder holding the candidate fonts: "C:\Windows\Fonts" on Windows. Elsewhere the
// system font folder, where each Windows file name also stands for installed
// equivalents (Liberation Sans for Arial, Open Sans / Noto Sans for Segoe UI,
// WenQuanYi for the CJK faces), unless overridden.
std::filesystem::path fonts_folder();

// Replaces the fonts folder for this process (tests point it at a temporary folder);
// std::nullopt restores the system folder.
void set_fonts_folder(std::optional<std::filesystem::path> folder);

}  // namespace vantoline_core
