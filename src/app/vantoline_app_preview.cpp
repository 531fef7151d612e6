// Live preview refresh and the preview proxy cache.
#include "app/vantoline_app.h"

vips::VImage VantolineApp::_load_preview_proxy(const std::filesystem::path&) { return {}; }
void VantolineApp::_refresh_preview() {}
