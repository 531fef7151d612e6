#include "core/vips_messages.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include <glib.h>

#include "core/util.h"

namespace vantoline_core {

namespace {

// The export decodes on its own threads while the window decodes previews, so each
// thread has its own collector: a warning belongs to the file its thread is reading.
thread_local VipsWarningCollector* t_collector = nullptr;

// A damaged file can make a decoder repeat itself for every strip; a few distinct lines
// say all there is to say.
constexpr std::size_t kMaxWarnings = 16;

void on_vips_log(const gchar* /*domain*/, GLogLevelFlags /*level*/, const gchar* message,
                 gpointer /*data*/) {
    if (message != nullptr && t_collector != nullptr) {
        t_collector->add(message);
    }
}

}  // namespace

// libvips often logs its whole error buffer as one message, so a text may hold several
// lines, some of them heard before.
void VipsWarningCollector::add(const char* text) noexcept {
    try {
        const std::string_view all(text);
        std::size_t start = 0;
        while (start < all.size() && warnings_.size() < kMaxWarnings) {
            std::size_t end = all.find('\n', start);
            if (end == std::string_view::npos) {
                end = all.size();
            }
            std::string line = strip_unicode_whitespace(all.substr(start, end - start));
            if (!line.empty() &&
                std::find(warnings_.begin(), warnings_.end(), line) == warnings_.end()) {
                warnings_.push_back(std::move(line));
            }
            start = end + 1;
        }
    } catch (...) {
        // Out of memory while noting a warning: the warning is dropped, the read goes on.
    }
}

void route_vips_messages() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_handler("VIPS",
                          static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                      G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          on_vips_log, nullptr);
    });
}

VipsWarningCollector::VipsWarningCollector() : outer_(t_collector) {
    t_collector = this;
}

VipsWarningCollector::~VipsWarningCollector() {
    t_collector = outer_;
}

}  // namespace vantoline_core
