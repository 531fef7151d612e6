// The reduced copies of artwork files that the live preview and the queue thumbnails are
// drawn from, and the rule that bounds the window's cache of them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include <vips/vips8>

using PreviewProxyCache = std::map<std::filesystem::path, vips::VImage>;

// The cache holds at most this many proxies.
inline constexpr std::size_t PREVIEW_PROXY_CACHE_LIMIT = 24;

// Proxies fit this box (pixels per side).
inline constexpr int PREVIEW_PROXY_BOX = 1000;

// The file at `path` orientation-corrected and shrunk to fit the proxy box (never
// enlarged), 8-bit RGB or RGBA, held in memory so it never reads the file again.
// Throws std::runtime_error / vips::VError with the library's message.
vips::VImage load_preview_proxy_uncached(const std::filesystem::path& path);

// Stores `proxy` under `path`, first emptying the whole cache when it already holds
// PREVIEW_PROXY_CACHE_LIMIT entries (no per-entry eviction, no recency order).
void remember_preview_proxy(PreviewProxyCache& cache, const std::filesystem::path& path,
                            const vips::VImage& proxy);

// Loads the proxies of `paths` on a few worker threads, in no particular order, and
// returns them by position. An entry stays empty where loading failed: libvips' error
// text is process-wide, so the caller loads that file again on its own thread to get
// its exact message. With fewer than two files nothing is loaded and every entry is
// empty. Touches no cache.
std::vector<std::optional<vips::VImage>> load_preview_proxies_in_parallel(
    const std::vector<std::filesystem::path>& paths);
