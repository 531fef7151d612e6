// Runs one whole export of a folder of artworks, with the settings of the side-by-side
// reference: all six ratios, full scale, JPEG 94, ZIP archives under a 19.5 MB cap,
// loose files kept, no size guide and no listing card.
//
// Usage: bench_export_bench IMAGES_DIR OUT_DIR [--guide] [--listing] [--png]
//        [--scale full|medium|native] [--no-zip] [--no-loose]
//
// Prints the export's own wall time; run it under /usr/bin/time -v for the process
// figures (bench/compare_export.sh does).
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/export.h"
#include "core/image_io.h"
#include "core/presets.h"
#include "core/util.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using namespace vantoline_core;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_export_bench IMAGES_DIR OUT_DIR [--guide] [--listing] [--png] "
                 "[--scale full|medium|native] [--no-zip] [--no-loose]\n");
    return 2;
}

std::vector<ArtworkItem> artworks_in(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string ext = to_lower_ascii(path_to_utf8(entry.path().extension()));
        if (entry.is_regular_file() && is_supported_extension(ext)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<ArtworkItem> items;
    for (const fs::path& file : files) {
        const ImageSize size = read_image_size(file);
        ArtworkItem item;
        item.path = file;
        item.title = path_to_utf8(file.stem());
        item.width = size.width;
        item.height = size.height;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    ExportOptions options;
    for (const RatioPreset& preset : RATIO_PRESETS) {
        options.ratio_keys.emplace_back(preset.key);
    }
    options.output_dir = argv[2];
    options.scale_preset = "full";
    options.output_format = "jpg";
    options.jpg_quality = 94;
    options.create_zip = true;
    options.max_zip_mb = 19.5;
    options.keep_loose_files = true;
    options.include_size_guide = false;
    options.include_listing_preview = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--guide") {
            options.include_size_guide = true;
        } else if (arg == "--listing") {
            options.include_listing_preview = true;
        } else if (arg == "--png") {
            options.output_format = "png";
        } else if (arg == "--no-zip") {
            options.create_zip = false;
        } else if (arg == "--no-loose") {
            options.keep_loose_files = false;
        } else if (arg == "--scale" && i + 1 < argc) {
            options.scale_preset = argv[++i];
        } else {
            return usage();
        }
    }

    // The sheets paint with Qt, which needs an application object.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    try {
        initialize_engine(argv[0]);
        const std::vector<ArtworkItem> artworks = artworks_in(argv[1]);
        ExportResult result;
        const bench_timing::Timing took =
            bench_timing::measure([&] { result = export_packs(artworks, options); });
        // Cores busy over the export alone: start-up and the reading of the folder are
        // one thread's work that no scheduling of the export can spread.
        std::printf(
            "export: %d artworks, %zu loose files, %zu archives, %zu warnings in %.2f s, "
            "CPU %.2f s, %.1f cores busy\n",
            result.artworks_exported, result.files_created.size(), result.zip_files_created.size(),
            result.warnings.size(), took.wall, took.cpu, took.cpu / took.wall);
        for (const std::string& warning : result.warnings) {
            std::printf("  warning: %s\n", warning.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
