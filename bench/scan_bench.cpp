// Time to scan and inspect a folder of artworks the way adding a folder does it.
// Usage: bench_scan_bench FOLDER [RUNS]
// Run it under /usr/bin/time -v for the peak memory.
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/engine.h"
#include "core/inspection.h"
#include "core/util.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [RUNS]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    vantoline_core::initialize_engine(argv[0]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::filesystem::path folder = vantoline_core::utf8_to_path(argv[1]);
    std::vector<double> ms;
    vantoline_core::ScanResult last;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        last = vantoline_core::scan_paths({folder});
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    for (const auto& w : last.warnings) {
        std::printf("warning: %s\n", w.c_str());
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "scan: %zu items, %zu warnings; median %.1f ms, min %.1f ms, max %.1f ms over %d runs\n",
        last.items.size(), last.warnings.size(), ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return last.items.empty() ? 1 : 0;
}
