// Speed of the GUI-thread work behind the artwork workflow, measured through the real
// window: one preview refresh with a cached proxy, one proxy load of a large JPEG, and,
// given a folder of artworks, a large queue: adding it, editing it and what it holds in
// memory, beside the floor of the adding (a bare 1/8-scale decode of the same JPEGs on
// every core).
//
// Usage: bench_workflow_speed LARGE.jpg [SOURCE_FOLDER [COUNT [RUNS]]]
//   SOURCE_FOLDER  its JPEGs are copied round-robin under new names into a temporary
//                  folder until it holds COUNT files (default 200): the queue measured
//   RUNS           runs of each measured step (default 5; the preview steps run ten
//                  times as often)
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/preview_proxy.h"
#include "app/preview_stage.h"
#include "app/queue_icons.h"
#include "app/vantoline_app.h"
#include "core/engine.h"
#include "core/inspection.h"
#include "core/jpeg_decode.h"
#include "core/parallel.h"
#include "core/util.h"

#include "bench_timing.h"

namespace {

namespace fs = std::filesystem;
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
    std::printf("%-58s median %8.2f ms  min %8.2f  max %8.2f  (%d runs)\n", what, s.median, s.min,
                s.max, runs);
}

// Lets the window finish what a user's pause would let it finish before the next action:
// its events, and the proxies it reads ahead.
void settle(VantolineApp& window) {
    QCoreApplication::processEvents();
    window._proxy_read_ahead.wait();
}

// Resident memory of the process in MB as the system sees it, without trimming the heap.
double resident_untrimmed_mb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// Resident memory of the process in MB, after handing freed heap back to the system so
// that what earlier steps freed does not count.
double resident_mb() {
    malloc_trim(0);
    return resident_untrimmed_mb();
}

// Holding the Down key through `rows` rows of the queue: one selection step per key
// repeat (30 a second) or as soon as the window is through with the last one, as Qt
// delivers the repeats that queued up meanwhile.
void bench_browse(VantolineApp& window, int rows) {
    window._proxy_cache.clear();
    window.queue_list->setCurrentRow(0);
    settle(window);
    const double rss_before = resident_untrimmed_mb();
    const double cpu_before = bench_timing::cpu_seconds();
    std::vector<double> steps;
    const auto start = Clock::now();
    for (int row = 1; row <= rows && row < window.queue_list->count(); ++row) {
        const auto t0 = Clock::now();
        window.queue_list->setCurrentRow(row);
        QCoreApplication::processEvents();
        steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        while (Clock::now() - t0 < std::chrono::milliseconds(33)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const auto last = Clock::now();
    window._proxy_read_ahead.wait();
    const double tail = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
    const double rss_after = resident_untrimmed_mb();
    const double cpu = bench_timing::cpu_seconds() - cpu_before;
    std::sort(steps.begin(), steps.end());
    std::printf(
        "holding Down through %zu rows: %.2f s; selection step median %.1f ms, max %.1f ms; "
        "reads ahead done %.0f ms after the last step; CPU %.2f s; resident %.1f -> %.1f MB "
        "(%.1f MB trimmed)\n",
        steps.size(), std::chrono::duration<double>(last - start).count(), steps[steps.size() / 2],
        steps.back(), tail, cpu, rss_before, rss_after, resident_mb());
}

// Bytes of pixels the queue's icons and the window's proxies hold.
struct HeldPixels {
    double icons_mb = 0;
    double proxies_mb = 0;
};

HeldPixels held_pixels(const VantolineApp& window) {
    HeldPixels held;
    for (int i = 0; i < window.queue_list->count(); ++i) {
        for (const QSize& size : window.queue_list->item(i)->icon().availableSizes()) {
            held.icons_mb += size.width() * size.height() * 4.0 / (1 << 20);
        }
    }
    for (const auto& [path, proxy] : window._proxy_cache) {
        held.proxies_mb +=
            static_cast<double>(proxy.width()) * proxy.height() * proxy.bands() / (1 << 20);
    }
    return held;
}

// How far the rows' icons are from those made from each file's preview proxy, as the
// list made every icon before it kept them: equal sizes, and the largest and mean
// difference of a colour value.
void compare_icons(const VantolineApp& window) {
    std::vector<fs::path> paths;
    for (const auto& item : window.artworks) {
        paths.push_back(item.path);
    }
    const std::vector<std::optional<vips::VImage>> proxies =
        load_preview_proxies_in_parallel(paths);
    int same_size = 0;
    int compared = 0;
    int largest = 0;
    double total = 0;
    double values = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QIcon icon = window.queue_list->item(static_cast<int>(i))->icon();
        if (!proxies[i] || icon.isNull()) {
            continue;
        }
        ++compared;
        const QImage shown = icon.pixmap(icon.availableSizes().front())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB888);
        const QImage expected = _image_to_qpixmap(queue_icon_from_proxy(*proxies[i]))
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB888);
        if (shown.size() != expected.size()) {
            continue;
        }
        ++same_size;
        for (int y = 0; y < shown.height(); ++y) {
            const uchar* a = shown.constScanLine(y);
            const uchar* b = expected.constScanLine(y);
            for (int x = 0; x < shown.width() * 3; ++x) {
                const int d = std::abs(static_cast<int>(a[x]) - static_cast<int>(b[x]));
                largest = std::max(largest, d);
                total += d;
                values += 1;
            }
        }
    }
    std::printf(
        "icons against those made from the proxies: %d of %d the same size; colour "
        "values differ by %d at most, %.3f on average\n",
        same_size, compared, largest, values > 0 ? total / values : 0.0);
}

// The least any adding of these files could cost: each decoded once at 1/8 scale (all of
// its coded data read) and nothing kept, spread over every core.
void bare_scaled_decodes(const std::vector<fs::path>& files) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    vantoline_core::run_on_worker_threads(files.size(), cores, [&](std::size_t i) {
        vantoline_core::DiscardRows rows;
        vantoline_core::decode_jpeg(files[i], 8, rows);
    });
}

// `count` copies of the JPEGs in `source`, round-robin, under new names in `target`.
std::vector<fs::path> copy_artworks(const fs::path& source, const fs::path& target, int count) {
    std::vector<fs::path> originals;
    for (const auto& entry : fs::directory_iterator(source)) {
        const std::string ext = vantoline_core::to_lower_ascii(entry.path().extension().string());
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) {
            originals.push_back(entry.path());
        }
    }
    std::sort(originals.begin(), originals.end());
    std::vector<fs::path> copies;
    if (originals.empty()) {
        return copies;
    }
    fs::create_directories(target);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "artwork_%03d.jpg", i);
        const fs::path copy = target / name;
        fs::copy_file(originals[static_cast<std::size_t>(i) % originals.size()], copy,
                      fs::copy_options::overwrite_existing);
        copies.push_back(copy);
    }
    return copies;
}

struct RemoveFolder {
    fs::path path;
    ~RemoveFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void bench_large_queue(const fs::path& source, int count, int runs) {
    const RemoveFolder folder{fs::temp_directory_path() /
                              ("vantoline-workflow-bench-" + std::to_string(::getpid()))};
    const std::vector<fs::path> files = copy_artworks(source, folder.path, count);
    if (files.empty()) {
        std::fprintf(stderr, "no JPEG in %s\n", source.c_str());
        return;
    }
    std::printf("\nqueue of %zu JPEGs (copies of those in %s)\n", files.size(), source.c_str());

    // Memory first, before the timed runs below leave their own heap behind.
    auto window = std::make_unique<VantolineApp>();
    settle(*window);
    const double rss_none = resident_mb();
    window->_ingest_paths({folder.path});
    settle(*window);
    const double rss_queued = resident_mb();
    const HeldPixels held = held_pixels(*window);
    std::printf("queued %zu artworks\n", window->artworks.size());
    std::printf(
        "memory: resident %.1f MB with none queued, %.1f MB with %zu queued (+%.1f MB); "
        "icons hold %.2f MB, proxies %.1f MB\n",
        rss_none, rss_queued, window->artworks.size(), rss_queued - rss_none, held.icons_mb,
        held.proxies_mb);

    bench_browse(*window, 40);
    compare_icons(*window);

    const Stats floor = measure(
        3, [] {}, [&] { bare_scaled_decodes(files); });
    print("floor: bare 1/8-scale decode of the files, all cores", floor, 3);
    const Stats scan_only = measure(
        3, [] {}, [&] { vantoline_core::scan_paths({folder.path}); });
    print("scan_paths of the folder alone", scan_only, 3);
    std::unique_ptr<VantolineApp> fresh;
    const int add_runs = std::max(1, std::min(runs, 3));
    const Stats add = measure(
        add_runs, [&] { fresh = std::make_unique<VantolineApp>(); },
        [&] { fresh->_ingest_paths({folder.path}); });
    print("adding the folder (_ingest_paths)", add, add_runs);
    std::printf("%-58s %8.2f x the floor\n", "adding the folder, median",
                add.median / floor.median);
    fresh.reset();

    const int middle = static_cast<int>(window->artworks.size()) / 2;
    auto select_middle = [&] {
        window->queue_list->setCurrentRow(middle);
        settle(*window);
    };
    int edit = 0;
    const Stats title = measure(
        runs,
        [&] {
            select_middle();
            window->title_input->setText(QStringLiteral("Edited title %1").arg(++edit));
        },
        [&] { window->_apply_item_meta(); });
    print("title edit (rebuild)", title, runs);
    const Stats orientation = measure(runs, select_middle, [&] {
        window->_set_orientation(edit++ % 2 == 0 ? "landscape" : "portrait");
    });
    print("orientation change (rebuild)", orientation, runs);
    fs::path removed;
    auto put_back = [&] {
        if (!removed.empty()) {
            window->_ingest_paths({removed});
            removed.clear();
        }
    };
    auto remove = [&] {
        removed = window->artworks[static_cast<std::size_t>(*window->selected_index)].path;
        window->remove_selected();
    };
    const Stats removal = measure(
        runs,
        [&] {
            put_back();
            select_middle();
        },
        remove);
    print("removal, the window idle before (rebuild)", removal, runs);
    const Stats hasty = measure(
        runs,
        [&] {
            put_back();
            settle(*window);
            window->queue_list->setCurrentRow(middle);
        },
        remove);
    print("removal straight after selecting the row", hasty, runs);
    put_back();
    std::printf("queued %zu artworks at the end\n", window->artworks.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LARGE.jpg [SOURCE_FOLDER [COUNT [RUNS]]]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vantoline_core::initialize_engine(argv[0]);
    QApplication app(argc, argv);
    const fs::path large = argv[1];
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    std::printf("hardware threads %u\n", std::thread::hardware_concurrency());

    {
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
    }

    if (argc > 2) {
        bench_large_queue(argv[2], count, runs);
    }
    return 0;
}
