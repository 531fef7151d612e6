// Export launch, worker, progress, results and closing.
#include <QCloseEvent>

#include "app/vantoline_app.h"

void VantolineApp::_select_all_ratios() {}
void VantolineApp::_select_one_ratio() {}
void VantolineApp::_browse_output() {}
void VantolineApp::start_export() {}
void VantolineApp::_launch_export_worker(std::vector<vantoline_core::ArtworkItem>,
                                         vantoline_core::ExportOptions) {}
void VantolineApp::_cancel_export() {}
void VantolineApp::_poll_export() {}
void VantolineApp::_finish_export() {}
void VantolineApp::closeEvent(QCloseEvent* event) { QMainWindow::closeEvent(event); }
