#include "core/export.h"

#include <QString>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/image_io.h"
#include "core/names.h"
#include "core/pdf_page.h"
#include "core/rendering.h"
#include "core/sheets.h"
#include "core/sizing.h"
#include "core/util.h"
#include "core/validation.h"
#include "core/zip_pack.h"

namespace vantoline_core {
namespace {

namespace fs = std::filesystem;

constexpr int LOW_DPI_BOUND = 150;
constexpr int LISTING_JPEG_QUALITY = 92;
constexpr double GUIDE_PDF_DPI = 150.0;
// Room left in the cap for the archive's own headers when deciding on a step-down.
constexpr std::int64_t STEP_DOWN_MARGIN = 2048;
constexpr int STEP_DOWN_LEVELS[] = {90, 86, 82, 78};

std::string one_decimal(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

// Folder names are compared the way Windows compares them: without regard to letter
// case, for accented letters too.
std::string unicode_lower(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

std::string base_title_of(const ArtworkItem& art) {
    if (!art.title.empty()) {
        return sanitize_filename(art.title);
    }
    return sanitize_filename(path_to_utf8(art.path.stem()));
}

std::string ratio_file_name(const std::string& base_title, const RatioPreset& preset,
                            const ExportOptions& options) {
    std::string label(preset.label);
    for (char& c : label) {
        if (c == ':') {
            c = 'x';
        }
    }
    const std::string ratio_tag = sanitize_filename(label, preset.key);
    const std::string sizes_tag =
        sanitize_filename(preset.short_tag_for_scale(options.scale_preset), "print");
    const char* ext = options.output_format == "png" ? "png" : "jpg";
    return base_title + " - " + ratio_tag + " (" + sizes_tag + ")." + ext;
}

// Encodes one rendered ratio, stepping the JPEG quality down while the file would not
// leave room in the archive cap. Levels at or above the chosen quality are skipped and
// the next lower level is tried, so that a quality of 88 can still reach 86, 82 and 78:
// the step-down exists to fit the cap, and the user asked for it.
Bytes encode_ratio(const vips::VImage& rendered, const ExportOptions& options, bool step_down,
                   std::int64_t max_zip_bytes) {
    const int quality = options.jpg_quality;
    Bytes bytes = _encode_image_bytes(rendered, options.output_format, quality);
    if (!step_down) {
        return bytes;
    }
    for (const int level : STEP_DOWN_LEVELS) {
        if (static_cast<std::int64_t>(bytes.size()) <= max_zip_bytes - STEP_DOWN_MARGIN) {
            break;
        }
        if (level >= quality) {
            continue;
        }
        bytes = _encode_image_bytes(rendered, "jpg", level);
    }
    return bytes;
}

}  // namespace

ExportResult export_packs(const std::vector<ArtworkItem>& artworks, const ExportOptions& options,
                          const ProgressFn& on_progress, const CancelFn& cancel_check) {
    const std::vector<std::string> ratio_keys = validate_export_options(artworks, options);
    const Rgb matte_rgb = parse_hex_color(options.matte_color);
    const fs::path& out_root = options.output_dir;
    fs::create_directories(out_root);

    const std::string shop_name = strip_unicode_whitespace(options.shop_name);
    const int steps_per_art =
        static_cast<int>(ratio_keys.size()) + (options.include_size_guide ? 1 : 0) +
        (options.include_listing_preview ? 1 : 0) + (options.create_zip ? 1 : 0);
    const int total_steps = std::max(1, static_cast<int>(artworks.size()) * steps_per_art);
    const auto max_zip_bytes = static_cast<std::int64_t>(options.max_zip_mb * 1024.0 * 1024.0);
    const bool loose = options.keep_loose_files || !options.create_zip;
    const bool png = options.output_format == "png";
    const bool step_down = options.create_zip && !png && options.auto_step_quality;

    ExportResult result;
    result.artworks_exported = static_cast<int>(artworks.size());
    std::set<std::string> used_names;
    int step_done = 0;

    const auto cancel_requested = [&] { return cancel_check && cancel_check(); };
    const auto tick = [&](const std::string& label) {
        ++step_done;
        if (cancel_requested()) {
            throw Cancelled("Export cancelled.");
        }
        if (on_progress) {
            on_progress(step_done, total_steps, label);
        }
    };

    for (const ArtworkItem& art : artworks) {
        if (cancel_requested()) {
            throw Cancelled("Export cancelled.");
        }
        const std::string base_title = base_title_of(art);
        std::string folder_name = base_title;
        for (int suffix = 2; used_names.count(unicode_lower(folder_name)) != 0; ++suffix) {
            folder_name = base_title + " (" + std::to_string(suffix) + ")";
        }
        used_names.insert(unicode_lower(folder_name));
        const fs::path art_dir = out_root / utf8_to_path(folder_name);
        if (loose) {
            fs::create_directories(art_dir);
        }

        std::vector<ZipEntry> pack_entries;
        const auto add_file = [&](const std::string& name, Bytes bytes, bool write_loose,
                                  bool into_archive) {
            if (write_loose) {
                const fs::path target = art_dir / utf8_to_path(name);
                atomic_write_file(target, bytes);
                result.files_created.push_back(target);
            }
            if (into_archive) {
                pack_entries.push_back({folder_name + "/" + name, std::move(bytes)});
            }
        };

        vips::VImage source = decode_image(art.path, MAX_CANVAS_PIXELS);

        for (const std::string& key : ratio_keys) {
            const RatioPreset& preset = RATIO_BY_KEY.at(key);
            const RatioFraming framing = framing_or_default(art, key);
            const PrintSize target = compute_target_pixels(art, preset, options.scale_preset);
            const int dpi =
                estimate_effective_dpi(art, preset, options.scale_preset, framing).effective_dpi;
            if (dpi < LOW_DPI_BOUND) {
                result.warnings.push_back(base_title + " (" + std::string(preset.label) +
                                          "): low source resolution (~" + std::to_string(dpi) +
                                          " DPI).");
            }
            const vips::VImage rendered =
                render_ratio_image(source, target.px_w, target.px_h, framing, matte_rgb, png);
            add_file(ratio_file_name(base_title, preset, options),
                     encode_ratio(rendered, options, step_down, max_zip_bytes), loose, true);
            tick("Rendered " + base_title + " \u2014 " + std::string(preset.label));
        }

        if (options.include_size_guide) {
            const vips::VImage guide =
                render_size_guide_image(base_title, ratio_keys, shop_name, options.scale_preset);
            add_file(base_title + " - Print Size Guide.png", _encode_image_bytes(guide, "png", 0),
                     loose, true);
            add_file(base_title + " - Print Size Guide.pdf", encode_pdf_page(guide, GUIDE_PDF_DPI),
                     loose, true);
            tick("Generated Size Guide for " + base_title);
        }

        if (options.include_listing_preview) {
            const vips::VImage card = render_listing_preview_image(source, base_title, ratio_keys,
                                                                   shop_name, options.scale_preset);
            add_file(base_title + " - Listing Preview.jpg",
                     _encode_image_bytes(card, "jpg", LISTING_JPEG_QUALITY), loose, !loose);
            tick("Generated Listing Preview for " + base_title);
        }
        source = vips::VImage();

        if (options.create_zip) {
            const std::vector<fs::path> archives = _pack_files_into_zips(
                pack_entries, out_root / utf8_to_path(folder_name + "_Vantoline"), max_zip_bytes);
            pack_entries.clear();
            for (const fs::path& archive : archives) {
                result.zip_files_created.push_back(archive);
            }
            for (const fs::path& archive : archives) {
                const auto size = static_cast<std::int64_t>(fs::file_size(archive));
                if (size > max_zip_bytes) {
                    result.warnings.push_back(
                        path_to_utf8(archive.filename()) + " is " +
                        one_decimal(static_cast<double>(size) / 1048576.0) + " MB, above your " +
                        one_decimal(options.max_zip_mb) +
                        " MB cap because a single image file exceeded that size.");
                }
            }
            tick("Packed ZIP for " + base_title);
        }
    }
    return result;
}

}  // namespace vantoline_core
