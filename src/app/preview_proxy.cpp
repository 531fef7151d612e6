#include "app/preview_proxy.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "core/engine.h"
#include "core/image_io.h"

namespace {

// Decoding one JPEG is serial entropy work, so files are spread over threads; a few
// threads reach most of the gain while leaving cores to a running export.
constexpr unsigned kMaxProxyThreads = 8;

}  // namespace

vips::VImage load_preview_proxy_uncached(const std::filesystem::path& path) {
    return vantoline_core::load_preview_proxy_image(path, PREVIEW_PROXY_BOX).copy_memory();
}

void remember_preview_proxy(PreviewProxyCache& cache, const std::filesystem::path& path,
                            const vips::VImage& proxy) {
    if (cache.size() >= PREVIEW_PROXY_CACHE_LIMIT) {
        cache.clear();
    }
    cache.insert_or_assign(path, proxy);
}

std::vector<std::optional<vips::VImage>> load_preview_proxies_in_parallel(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<std::optional<vips::VImage>> results(paths.size());
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto workers = static_cast<unsigned>(
        std::min<std::size_t>(paths.size(), std::min(hardware, kMaxProxyThreads)));
    if (workers < 2) {
        return results;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        const vantoline_core::VipsThreadScope vips_thread;
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            try {
                results[i] = load_preview_proxy_uncached(paths[i]);
            } catch (...) {
                // Loaded again by the caller, which sees the exact error.
            }
        }
    };
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    try {
        for (unsigned t = 0; t < workers; ++t) {
            pool.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // No more threads to be had: those already running share all the work.
    }
    pool.clear();  // joins
    return results;
}
