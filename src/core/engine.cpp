#include "core/engine.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include <vips/vips8>

#include "core/vips_messages.h"

namespace vantoline_core {

void initialize_engine(const char* argv0) {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [argv0] {
        route_vips_messages();
        if (VIPS_INIT(argv0 != nullptr ? argv0 : "vantoline") != 0) {
            failure = vips_error_buffer();
            vips_error_clear();
        }
    });
    if (!failure.empty()) {
        throw std::runtime_error("Could not start the image library: " + failure);
    }
}

VipsThreadScope::VipsThreadScope() {
    try {
        initialize_engine();
        started_ = true;
    } catch (const std::exception&) {
        // libvips did not start: this thread has no state of it to release, and any
        // use of it reports that failure itself.
    }
}

VipsThreadScope::~VipsThreadScope() {
    if (started_) {
        vips_thread_shutdown();
    }
}

}  // namespace vantoline_core
