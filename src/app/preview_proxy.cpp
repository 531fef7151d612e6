#include "app/preview_proxy.h"

#include "core/image_io.h"
#include "core/parallel.h"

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
    vantoline_core::run_on_worker_threads(paths.size(), kMaxProxyThreads, [&](std::size_t i) {
        try {
            results[i] = load_preview_proxy_uncached(paths[i]);
        } catch (...) {
            // Loaded again by the caller, which sees the exact error.
        }
    });
    return results;
}
