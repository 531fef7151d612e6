// Measures how responsive the window stays during a whole export: the largest gap
// between two ticks of its 80 ms poll timer while the worker exports a folder of
// artworks (all six ratios, full scale, JPEG 94, ZIP on, loose files kept).
//
// Usage: bench_gui_tick_gap IMAGES_DIR OUT_DIR
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/dialogs.h"
#include "app/vantoline_app.h"
#include "core/engine.h"
#include "core/inspection.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IMAGES_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    vantoline_core::initialize_engine(argv[0]);
    QApplication app(argc, argv);
    VantolineApp window;
    window.show();

    const vantoline_core::ScanResult scan = vantoline_core::scan_paths({argv[1]});
    window.artworks = scan.items;
    window._select_all_ratios();
    window.scale_combo->setCurrentIndex(window.scale_combo->findData("full"));
    window.guide_check->setChecked(false);
    window.output_input->setText(QString::fromLocal8Bit(argv[2]));

    std::vector<double> gaps;
    std::vector<double> progress_times;  // seconds after the start, one per progress change
    int last_progress = 0;
    QElapsedTimer since_tick;
    QElapsedTimer wall;
    QObject::connect(window._poll_timer, &QTimer::timeout, &window, [&] {
        if (since_tick.isValid() && window._exporting) {
            gaps.push_back(static_cast<double>(since_tick.nsecsElapsed()) / 1e6);
        }
        since_tick.restart();
        if (window.progress->value() != last_progress && window.progress->value() != 0) {
            last_progress = window.progress->value();
            progress_times.push_back(static_cast<double>(wall.nsecsElapsed()) / 1e9);
        }
    });
    // The completion dialog ends the measurement: close it as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<AppDialog*>(QApplication::activeModalWidget())) {
            d->reject();
        }
    });
    closer.start(50);

    wall.start();
    window.start_export();
    while (window._exporting) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    const double wall_s = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    if (gaps.empty()) {
        std::printf("no ticks recorded\n");
        return 1;
    }
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("artworks: %zu  export wall: %.2f s  ticks: %zu\n", scan.items.size(), wall_s,
                gaps.size());
    std::printf("tick gap: median %.1f ms  p99 %.1f ms  max %.1f ms (timer interval 80 ms)\n",
                sorted[sorted.size() / 2], sorted[(sorted.size() * 99) / 100], sorted.back());
    std::printf("progress updates seen: %zu", progress_times.size());
    for (const double t : progress_times) {
        std::printf(" %.2f", t);
    }
    std::printf(" s\n");
    return 0;
}
