// Speed of the GUI-thread work behind the artwork workflow, measured through the real
// window: one preview refresh with a cached proxy, one proxy load of a large JPEG, and
// adding a whole folder (scan plus queue thumbnails).
//
// Usage: bench_workflow_speed LARGE.jpg [FOLDER] [RUNS]
#include <QApplication>
#include <QSlider>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "app/vantoline_app.h"
#include "core/engine.h"
#include "core/inspection.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
    double median = 0;
    double min = 0;
    double max = 0;
};

Stats measure(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        setup();
        const auto t0 = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

void print(const char* what, const Stats& s, int runs) {
    std::printf("%-50s median %8.2f ms  min %8.2f  max %8.2f  (%d runs)\n", what, s.median, s.min,
                s.max, runs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LARGE.jpg [FOLDER] [RUNS]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vantoline_core::initialize_engine(argv[0]);
    QApplication app(argc, argv);
    const std::filesystem::path large = argv[1];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 21;
    std::printf("hardware threads %u\n", std::thread::hardware_concurrency());

    VantolineApp window;
    window._ingest_paths({large});
    if (window.artworks.empty()) {
        std::fprintf(stderr, "could not queue %s\n", large.c_str());
        return 1;
    }

    // The cached proxy path: what every slider step costs.
    const Stats refresh = measure(
        runs * 10, [] {}, [&] { window._refresh_preview(); });
    print("_refresh_preview (cached proxy, crop)", refresh, runs * 10);
    window.artworks[0].orientation = "landscape";
    const Stats refresh_land = measure(
        runs * 10, [] {}, [&] { window._refresh_preview(); });
    print("_refresh_preview (cached proxy, crop, landscape)", refresh_land, runs * 10);
    window.artworks[0].orientation = "auto";
    window._set_framing_mode("matte");
    const Stats refresh_matte = measure(
        runs * 10, [] {}, [&] { window._refresh_preview(); });
    print("_refresh_preview (cached proxy, matte)", refresh_matte, runs * 10);
    window._set_framing_mode("crop");
    int step = 0;
    const Stats slider = measure(
        runs * 10, [] {}, [&] { window.slider_x->setValue((step++ % 200) - 100); });
    print("Pan X slider step (store + refresh)", slider, runs * 10);

    const Stats proxy = measure(
        runs, [&] { window._proxy_cache.clear(); }, [&] { window._load_preview_proxy(large); });
    print("_load_preview_proxy (uncached)", proxy, runs);

    if (argc > 2) {
        const std::filesystem::path folder = argv[2];
        const Stats scan_only = measure(
            1, [] {}, [&] { vantoline_core::scan_paths({folder}); });
        print("scan_paths of the folder alone", scan_only, 1);
        VantolineApp fresh;
        const Stats add = measure(
            1, [] {}, [&] { fresh._ingest_paths({folder}); });
        print("_ingest_paths of the folder (scan + thumbnails)", add, 1);
        std::printf("queued %zu artworks\n", fresh.artworks.size());
        // A title edit rebuilds every row; past 24 artworks the proxy cache cycles, so
        // most rows read their file again.
        const Stats rebuild = measure(
            3, [] {}, [&] { fresh._apply_item_meta(); });
        print("title edit with the folder queued (rebuild)", rebuild, 3);
    }
    return 0;
}
