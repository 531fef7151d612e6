// Time from process start to the main window's first paint, through the program's own
// start-up steps. Prints one line of milliseconds per phase; run it under a real X
// server (e.g. xvfb-run) to include mapping the window.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" ./build/bench/bench_startup_paint
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "app/vantoline_app.h"
#include "core/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since this process was started by the kernel (clock-tick resolution).
double ms_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) {
        fields >> field;
    }
    const double start_s = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - start_s) * 1000.0;
}

// Notes the first paint of any widget of the watched window, then ends the loop once
// that paint has been handed to the window system.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    bool painted = false;
    Clock::time_point at;

  protected:
    bool eventFilter(QObject* obj, QEvent* event) override {
        if (!painted && event->type() == QEvent::Paint) {
            auto* w = qobject_cast<QWidget*>(obj);
            if (w != nullptr && w->window() == window_) {
                painted = true;
                QTimer::singleShot(0, [this] {
                    at = Clock::now();
                    QCoreApplication::quit();
                });
            }
        }
        return false;
    }

  private:
    QWidget* window_;
};

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double before_main = ms_since_process_start();
    const auto t0 = Clock::now();
    vantoline_core::initialize_engine(argv[0]);
    const auto t_engine = Clock::now();
    std::unique_ptr<QApplication> owned;
    QApplication& app = take_or_create_application(argc, argv, owned);
    const auto t_app = Clock::now();
    apply_theme(app);
    const auto t_theme = Clock::now();
    VantolineApp window;
    const auto t_window = Clock::now();
    FirstPaint watcher(&window);
    app.installEventFilter(&watcher);
    window.show();
    QApplication::exec();
    std::printf(
        "before main %.1f ms | engine %.1f | QApplication %.1f | theme %.1f | window built %.1f | "
        "show->first paint %.1f | main->first paint %.1f | process start->first paint %.1f ms\n",
        before_main, ms(t0, t_engine), ms(t_engine, t_app), ms(t_app, t_theme),
        ms(t_theme, t_window), ms(t_window, watcher.at), ms(t0, watcher.at),
        before_main + ms(t0, watcher.at));
    return watcher.painted ? 0 : 1;
}
