#include "app/vantoline_app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>

#include <system_error>

#include "app/app_version.h"
#include "app/guarded.h"
#include "app/runtime_paths.h"

namespace fs = std::filesystem;

VantolineApp::VantolineApp() : QMainWindow(nullptr) {
    setWindowTitle(QString::fromUtf8(PRODUCT_NAME) + QLatin1Char(' ') + QString::fromUtf8(VERSION));
    resize(1300, 840);
    setMinimumSize(1080, 720);
    setAcceptDrops(true);
    _apply_app_icon();

    // The builders below read these (the active ratio checks its tab), so they are set
    // before any widget exists.
    artworks.clear();
    selected_index.reset();
    active_ratio_key = std::string(vantoline_core::RATIO_PRESETS.front().key);
    matte_color = "#FFFFFF";
    _proxy_cache.clear();
    _export_queue = std::make_shared<ExportQueue>();
    _cancel_flag = std::make_shared<CancelFlag>();
    _exporting = false;
    _syncing_controls = false;

    _build_ui();
    _on_scale_changed();
    _refresh_preview();
    _fit_minimum_size();

    // The timer drains the worker's messages for the window's whole life, export or
    // not; an empty queue makes a tick a no-op.
    _poll_timer = new QTimer(this);
    connect(_poll_timer, &QTimer::timeout, this,
            [this] { run_guarded([this] { _poll_export(); }); });
    _poll_timer->start(80);
}

VantolineApp::~VantolineApp() = default;

void VantolineApp::_apply_app_icon() {
    _apply_app_icon(RESOURCE_ROOT);
}

void VantolineApp::_apply_app_icon(const fs::path& resource_root) {
    const fs::path assets = resource_root / "assets";
    // The ICO carries every size from 16 to 256 px, so it is preferred; the PNG is only
    // a fallback for a resource folder without it.
    for (const fs::path& candidate : {assets / "app_icon.ico", assets / "app_icon.png"}) {
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec)) {
            continue;
        }
        const QIcon icon(QString::fromStdU16String(candidate.u16string()));
        setWindowIcon(icon);
        // The application's icon too, so that dialogs and the taskbar entry match.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
            QGuiApplication::setWindowIcon(icon);
        }
        return;
    }
}
