#include "app/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include "app/theme.h"
#include "app/vantoline_app.h"
#include "core/engine.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

QtMessageHandler g_previous_handler = nullptr;

// The program has no console: a release build keeps Qt's platform chatter (a missing
// launcher for the output folder, runtime folders, plugin notes) off the terminal and
// passes on only fatal messages. Debug builds pass everything on for the developer.
void running_message_handler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
#ifdef NDEBUG
    if (type != QtFatalMsg) {
        return;
    }
#endif
    if (g_previous_handler != nullptr) {
        g_previous_handler(type, context, message);
    }
}

// Qt reports some start-up failures (no display, no platform plugin) as fatal messages,
// whose default handling aborts the process. Until the event loop runs they end the
// process with status 1 instead, like any other start-up error.
void startup_message_handler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type == QtFatalMsg) {
        std::_Exit(1);
    }
    running_message_handler(type, context, message);
}

}  // namespace

void apply_app_user_model_id() noexcept {
#ifdef _WIN32
    // Only a Shell32 that is already mapped is used: loading it just for this call
    // would pull the shell into every start, and older systems lack the function.
    HMODULE shell32 = GetModuleHandleW(L"shell32.dll");
    if (shell32 == nullptr) {
        return;
    }
    using SetIdFn = HRESULT(WINAPI*)(PCWSTR);
    const auto set_id = reinterpret_cast<SetIdFn>(reinterpret_cast<void*>(
        GetProcAddress(shell32, "SetCurrentProcessExplicitAppUserModelID")));
    if (set_id != nullptr) {
        (void)set_id(APP_USER_MODEL_ID);  // a refusal only costs the taskbar grouping
    }
#endif
}

QApplication& take_or_create_application(int& argc, char** argv,
                                         std::unique_ptr<QApplication>& owned) {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    owned = std::make_unique<QApplication>(argc, argv);
    return *owned;
}

void apply_theme(QApplication& app) {
    app.setStyle(QStringLiteral("Fusion"));
    // The palette goes first: the style sheet refines it and must not be undone by it.
    QApplication::setPalette(_build_light_palette());
    app.setStyleSheet(_resolved_stylesheet());
}

void run_vantoline_studio(int& argc, char** argv) {
    std::unique_ptr<QApplication> owned;
    QApplication* app = nullptr;
    std::unique_ptr<VantolineApp> window;
    g_previous_handler = qInstallMessageHandler(startup_message_handler);
    try {
        vantoline_core::initialize_engine(argc > 0 ? argv[0] : nullptr);
        app = &take_or_create_application(argc, argv, owned);
        apply_theme(*app);
        window = std::make_unique<VantolineApp>();
        window->show();
    } catch (...) {
        // No console and no log: the exit status is the only report.
        std::_Exit(1);
    }
    qInstallMessageHandler(running_message_handler);
    leave_process(QApplication::exec());
}

void leave_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}
