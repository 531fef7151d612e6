#include "app/vantoline_app.h"

#include <QTimer>

#include "app/app_version.h"
#include "app/guarded.h"

VantolineApp::VantolineApp() : QMainWindow(nullptr) {
    setWindowTitle(QString::fromUtf8(PRODUCT_NAME) + " " + QString::fromUtf8(VERSION));
    resize(1300, 840);
    setMinimumSize(1080, 720);
    setAcceptDrops(true);
    _apply_app_icon();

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

    _poll_timer = new QTimer(this);
    connect(_poll_timer, &QTimer::timeout, this, [this] { run_guarded([this] { _poll_export(); }); });
    _poll_timer->start(80);
}

VantolineApp::~VantolineApp() = default;

void VantolineApp::_apply_app_icon() {}
