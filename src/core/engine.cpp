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
            return;
        }
        // libvips keeps recent operations with their results (up to 100 MB of pixels) in
        // case they are asked for again. Nothing here asks twice: the window keeps the
        // proxies and icons it wants in caches of its own and the export lets each decoded
        // source go once its renders are done, so the cache only held on to the pixels of
        // files already done with. With 200 artworks queued and 40 rows browsed the window
        // stayed at 267 MB resident instead of 400 MB.
        vips_cache_set_max(0);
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
