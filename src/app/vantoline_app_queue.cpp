// Artwork queue and ingest.
#include "app/vantoline_app.h"

void VantolineApp::add_images() {}
void VantolineApp::add_folder() {}
void VantolineApp::load_demo_sample() {}
void VantolineApp::_ingest_paths(const std::vector<std::filesystem::path>&) {}
void VantolineApp::remove_selected() {}
void VantolineApp::_reload_queue(std::optional<int>) {}
void VantolineApp::dragEnterEvent(QDragEnterEvent*) {}
void VantolineApp::dropEvent(QDropEvent*) {}
