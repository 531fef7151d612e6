// The engine's vocabulary: constants, ratio / scale / matte presets, and the plain
// records that describe artworks, framings and exports.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantoline_core {

// Output resolution in pixels per inch.
inline constexpr int DPI_TARGET = 300;

// Largest accepted source image (width x height after orientation correction), and the
// decoded-pixel limit of every decoding of a source image.
inline constexpr std::int64_t MAX_CANVAS_PIXELS = 120000000;

// Accepted file suffixes, lower case with the leading dot.
inline constexpr std::array<std::string_view, 7> SUPPORTED_EXTENSIONS = {
    ".jpg", ".jpeg", ".png", ".webp", ".tif", ".tiff", ".bmp"};

// True when `lower_suffix` (already lower-cased, with its dot) is a supported suffix.
bool is_supported_extension(std::string_view lower_suffix);

struct ScalePreset {
    std::string_view key;
    std::string_view label;
};

// The three print scales, in this order.
inline constexpr std::array<ScalePreset, 3> SCALE_PRESETS = {{
    {"full", "Full Master Print (up to 24x36 in / A1)"},
    {"medium", "Standard Print (up to 16x24 in / A2)"},
    {"native", "Native Cap (never upscale beyond source)"},
}};

// True when `key` is one of the SCALE_PRESETS keys.
bool is_scale_preset(std::string_view key);

struct MatteSwatch {
    std::string_view name;
    std::string_view hex;
};

// The five named matte colours, in display order.
inline constexpr std::array<MatteSwatch, 5> MATTE_SWATCHES = {{
    {"Pure White", "#FFFFFF"},
    {"Warm Cream", "#FAF7F2"},
    {"Gallery Paper", "#F2EFE9"},
    {"Soft Linen", "#ECE7DF"},
    {"Matte Charcoal", "#181A1B"},
}};

// A print size: pixels at DPI_TARGET and inches.
struct PrintSize {
    int px_w = 0;
    int px_h = 0;
    double inch_w = 0.0;
    double inch_h = 0.0;
    bool operator==(const PrintSize&) const = default;
};

struct InchPair {
    double w = 0.0;
    double h = 0.0;
    bool operator==(const InchPair&) const = default;
};

// One immutable aspect-ratio preset. Every scale key other than "medium" and "native"
// is treated as "full".
struct RatioPreset {
    std::string_view key;
    std::string_view label;
    double ratio_w = 0.0;    // descriptive only
    double ratio_h = 0.0;    // descriptive only
    InchPair full_inches;    // portrait
    InchPair medium_inches;  // portrait
    std::string_view sizes_text;
    std::string_view short_tag;
    std::string_view medium_sizes_text;
    std::string_view medium_short_tag;

    // Pixel size at DPI_TARGET and inches for an orientation ("portrait", "landscape";
    // anything else keeps the stored portrait size) and a scale key.
    PrintSize target_dimensions(std::string_view orientation, std::string_view scale_preset) const;

    // Frame sizes the file fits at a scale ("Native resolution (...)" for "native").
    std::string sizes_for_scale(std::string_view scale_preset) const;

    // Short size range at a scale ("Native DPI" for "native").
    std::string short_tag_for_scale(std::string_view scale_preset) const;

    bool operator==(const RatioPreset&) const = default;
};

// The six presets, in tab / checkbox / export order.
inline constexpr std::array<RatioPreset, 6> RATIO_PRESETS = {{
    {"2x3",
     "2:3 Ratio",
     2.0,
     3.0,
     {24.0, 36.0},
     {16.0, 24.0},
     "4x6, 8x12, 12x18, 16x24, 20x30, 24x36 in",
     "4x6 to 24x36 in",
     "4x6, 8x12, 12x18, 16x24 in",
     "4x6 to 16x24 in"},
    {"3x4",
     "3:4 Ratio",
     3.0,
     4.0,
     {18.0, 24.0},
     {12.0, 16.0},
     "6x8, 9x12, 12x16, 15x20, 18x24 in",
     "6x8 to 18x24 in",
     "6x8, 9x12, 12x16 in",
     "6x8 to 12x16 in"},
    {"4x5",
     "4:5 Ratio",
     4.0,
     5.0,
     {16.0, 20.0},
     {12.0, 15.0},
     "4x5, 8x10, 12x15, 16x20 in",
     "4x5 to 16x20 in",
     "4x5, 8x10, 12x15 in",
     "4x5 to 12x15 in"},
    {"11x14",
     "11:14 Ratio",
     11.0,
     14.0,
     {11.0, 14.0},
     {11.0, 14.0},
     "11x14 in",
     "11x14 in",
     "11x14 in",
     "11x14 in"},
    {"iso",
     "ISO A-Series",
     594.0,
     841.0,
     {23.39, 33.11},
     {16.54, 23.39},
     "A5, A4, A3, A2, A1",
     "A5 to A1",
     "A5, A4, A3, A2",
     "A5 to A2"},
    {"1x1",
     "1:1 Square",
     1.0,
     1.0,
     {20.0, 20.0},
     {12.0, 12.0},
     "8x8, 10x10, 12x12, 16x16, 20x20 in",
     "8x8 to 20x20 in",
     "8x8, 10x10, 12x12 in",
     "8x8 to 12x12 in"},
}};

// Lookup from ratio key to preset, in the order of RATIO_PRESETS.
struct RatioByKey {
    // The preset with this key, or nullptr when no preset has it.
    const RatioPreset* find(std::string_view key) const;
    // True when a preset has this key.
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The preset with this key; throws std::out_of_range for an unknown key.
    const RatioPreset& at(std::string_view key) const;
    auto begin() const { return RATIO_PRESETS.begin(); }
    auto end() const { return RATIO_PRESETS.end(); }
    std::size_t size() const { return RATIO_PRESETS.size(); }
};
inline constexpr RatioByKey RATIO_BY_KEY{};

// The framing of one artwork at one ratio. Any mode other than "matte" renders as a crop.
struct RatioFraming {
    std::string mode = "crop";
    double offset_x = 0.0;  // -1 left edge .. 0 centre .. +1 right edge
    double offset_y = 0.0;  // -1 top .. +1 bottom
    int matte_percent = 8;  // border per side, percent of the print's width / height
    bool operator==(const RatioFraming&) const = default;
};

// One queued artwork.
struct ArtworkItem {
    std::filesystem::path path;  // as found, not resolved
    std::string title;           // export title (UTF-8)
    int width = 0;               // pixels after EXIF orientation correction
    int height = 0;
    std::string orientation = "auto";  // "auto", "portrait" or "landscape"
    std::map<std::string, RatioFraming> framings;

    // "portrait"/"landscape" as chosen; for "auto" the source's own shape (square is portrait).
    std::string resolved_orientation() const;

    // The framing stored under `ratio_key`, created with defaults on first use. The
    // returned reference stays valid for the life of the item.
    RatioFraming& framing_for(const std::string& ratio_key);
};

// The framing stored under `ratio_key`, or a default framing when there is none; the
// item is not changed.
RatioFraming framing_or_default(const ArtworkItem& item, const std::string& ratio_key);

// The settings of one export.
struct ExportOptions {
    std::vector<std::string> ratio_keys;
    std::filesystem::path output_dir;
    std::string scale_preset = "full";
    std::string output_format = "jpg";
    int jpg_quality = 94;
    std::string matte_color = "#FFFFFF";
    bool create_zip = true;
    double max_zip_mb = 19.5;  // MB of 1024 x 1024 bytes
    bool auto_step_quality = true;
    bool include_size_guide = true;
    bool include_listing_preview = false;
    std::string shop_name;
    bool keep_loose_files = true;
};

// What an export created.
struct ExportResult {
    int artworks_exported = 0;
    std::vector<std::filesystem::path> files_created;      // loose files, in write order
    std::vector<std::filesystem::path> zip_files_created;  // archives, in creation order
    std::vector<std::string> warnings;                     // in the order they arose
};

}  // namespace vantoline_core
