// Time to draw the two sheets: the size guide with six ratios and the listing card of
// a portrait source (decoded into memory first, as the export holds it). Writes both
// sheets and the guide's PDF to OUT_DIR for a look.
//
//   bench_sheets_bench [SOURCE_IMAGE] [OUT_DIR] [REPEATS]
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <vips/vips8>

#include "core/engine.h"
#include "core/pdf_page.h"
#include "core/sheets.h"
#include "core/util.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

vips::VImage portrait_source(const char* path) {
    if (path != nullptr) {
        return vips::VImage::new_from_file(path).copy_memory();
    }
    // A 5400 x 7200 gradient stands in for a portrait artwork.
    const vips::VImage x = vips::VImage::xyz(5400, 7200);
    const vips::VImage r = x.extract_band(0) * (255.0 / 5400);
    const vips::VImage g = x.extract_band(1) * (255.0 / 7200);
    return r.bandjoin(g).bandjoin(r * 0.5 + 60).cast(VIPS_FORMAT_UCHAR).copy_memory();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    vantoline_core::initialize_engine(argv[0]);

    const char* source_path = argc > 1 && argv[1][0] != '\0' ? argv[1] : nullptr;
    const std::filesystem::path out_dir = argc > 2 ? argv[2] : "/tmp";
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    const std::vector<std::string> keys = {"2x3", "3x4", "4x5", "11x14", "iso", "1x1"};
    const std::string title = "Golden Hour Botanical Garden Watercolour Study No. 12 Extended";
    const std::string shop = "Tarnholt Paper Goods & Printable Wall Art Studio";

    // Drawing is one QPainter on this thread; resampling the artwork uses libvips'
    // thread pool.
    std::printf("libvips threads: %d\n", vips_concurrency_get());
    const auto t_src = Clock::now();
    const vips::VImage source = portrait_source(source_path);
    std::printf("source %dx%d decoded in %.1f ms\n", source.width(), source.height(),
                ms_since(t_src));

    vips::VImage guide;
    vips::VImage card;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        guide = vantoline_core::render_size_guide_image(title, keys, shop, "full");
        const double guide_ms = ms_since(t0);

        const auto t1 = Clock::now();
        const vantoline_core::Bytes pdf = vantoline_core::encode_pdf_page(guide, 150.0);
        const double pdf_ms = ms_since(t1);

        const auto t2 = Clock::now();
        card = vantoline_core::render_listing_preview_image(source, title, keys, shop, "full");
        card = card.copy_memory();
        const double card_ms = ms_since(t2);

        std::printf(
            "run %d: size guide %.1f ms, guide PDF %.1f ms (%zu bytes), listing card %.1f ms\n",
            i + 1, guide_ms, pdf_ms, pdf.size(), card_ms);
        if (i == 0) {
            vantoline_core::atomic_write_file(out_dir / "vantoline_size_guide.pdf", pdf);
        }
    }
    guide.pngsave((out_dir / "vantoline_size_guide.png").c_str());
    card.pngsave((out_dir / "vantoline_listing_card.png").c_str());
    std::printf("wrote %s and %s\n", (out_dir / "vantoline_size_guide.png").c_str(),
                (out_dir / "vantoline_listing_card.png").c_str());
    return 0;
}
