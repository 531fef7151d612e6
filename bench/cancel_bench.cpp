// How long an export takes to stop after a cancel request: one artwork with the
// window's default export settings (all six ratios, full scale, size guide, ZIP
// archives, loose files kept), cancelled a given number of seconds after it started.
//
// Usage: bench_cancel_bench IMAGE OUT_DIR jpg|png [CANCEL_AFTER_SECONDS]
//
// Without a cancel time the export runs to its end and its wall time is printed.
#include <QGuiApplication>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench_timing.h"
#include "core/engine.h"
#include "core/errors.h"
#include "core/export.h"
#include "core/image_io.h"
#include "core/presets.h"
#include "core/util.h"

using namespace vantoline_core;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_cancel_bench IMAGE OUT_DIR jpg|png [CANCEL_AFTER_SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        return usage();
    }
    ExportOptions options;
    for (const RatioPreset& preset : RATIO_PRESETS) {
        options.ratio_keys.emplace_back(preset.key);
    }
    options.output_dir = argv[2];
    options.output_format = argv[3];
    const double cancel_after = argc == 5 ? std::atof(argv[4]) : -1.0;

    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // the size guide paints with Qt
    QGuiApplication app(argc, argv);
    try {
        initialize_engine(argv[0]);
        ArtworkItem art;
        art.path = utf8_to_path(argv[1]);
        art.title = path_to_utf8(art.path.stem());
        const ImageSize size = read_image_size(art.path);
        art.width = size.width;
        art.height = size.height;

        const double t0 = bench_timing::wall_seconds();
        double requested_at = -1.0;
        const auto cancel = [&] {
            const double now = bench_timing::wall_seconds() - t0;
            if (cancel_after >= 0.0 && now >= cancel_after) {
                if (requested_at < 0.0) {
                    requested_at = now;
                }
                return true;
            }
            return false;
        };
        int steps = 0;
        const auto progress = [&](int done, int, const std::string&) { steps = done; };
        try {
            (void)export_packs({art}, options, progress, cancel);
            std::printf("%s export finished in %.2f s (%d steps)\n", options.output_format.c_str(),
                        bench_timing::wall_seconds() - t0, steps);
        } catch (const Cancelled&) {
            const double ended = bench_timing::wall_seconds() - t0;
            std::printf(
                "%s export asked to cancel at %.2f s, cancel seen at %.2f s, returned at %.2f s "
                "(%.2f s after the request, %d steps reported)\n",
                options.output_format.c_str(), cancel_after, requested_at, ended,
                ended - cancel_after, steps);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
