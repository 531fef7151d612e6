#include "core/gui_application.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#include <unistd.h>
#endif

namespace vantoline_core {

namespace {

#ifdef __linux__
bool on_main_thread() {
    return ::gettid() == ::getpid();
}
#else
// Static initialisation runs on the main thread, before main.
const std::thread::id g_main_thread = std::this_thread::get_id();

bool on_main_thread() {
    return std::this_thread::get_id() == g_main_thread;
}
#endif

// The application object the engine made, if any. Never destroyed: at exit Qt's own
// thread storage goes before static objects of ours, and the application's destructor
// would crash reaching the font cache.
QGuiApplication* g_own_application = nullptr;

}  // namespace

void ensure_gui_application() {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (qobject_cast<QGuiApplication*>(existing) == nullptr) {
            throw std::runtime_error(
                "Drawing text needs a QGuiApplication, but this process runs a "
                "QCoreApplication without GUI");
        }
        return;
    }
    if (!on_main_thread()) {
        throw std::runtime_error(
            "Drawing text needs a QGuiApplication: create one (or draw a first sheet) on the "
            "main thread before drawing on other threads");
    }
    // Offscreen whatever QT_QPA_PLATFORM says: the engine shows no window, and a
    // platform without a display would end the process. Qt keeps references to the
    // argument count and vector for the application's whole life.
    static char name[] = "vantoline";
    static char platform_flag[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {name, platform_flag, platform, nullptr};
    static int argc = 3;
    g_own_application = std::make_unique<QGuiApplication>(argc, argv).release();
}

}  // namespace vantoline_core
