// The reduced copies of artwork files that the live preview and the queue thumbnails are
// drawn from, the rule that bounds the window's cache of them, and the proxies read
// ahead of the preview's asking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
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

// Loads the proxies of `paths`, on a few worker threads when there are several, in no
// particular order, and returns them by position; an entry stays empty where loading
// failed (libvips' error text is process-wide, so a caller that must report the error
// loads that file again on its own thread). Touches no cache.
std::vector<std::optional<vips::VImage>> load_preview_proxies_in_parallel(
    const std::vector<std::filesystem::path>& paths);

// A file as it was last seen: its size and its modification time.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // the file system's own clock ticks
    auto operator<=>(const FileStamp&) const = default;
};

// The stamp of the regular file at `path`; nullopt when there is none or it cannot be
// examined. Never throws.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Proxies read on background threads before the preview asks for them (those of the
// rows a removal or an arrow key shows next), held apart from the cache: the preview
// takes one at the moment it would have read the file itself and stores it in the
// cache then, so the cache fills and empties exactly as it would without them. A proxy
// is handed out only when its file is as it was when its reading began; a failed read
// hands out nothing, leaving the preview to read the file and report its error.
class ProxyReadAhead {
  public:
    ProxyReadAhead() = default;
    ProxyReadAhead(const ProxyReadAhead&) = delete;
    ProxyReadAhead& operator=(const ProxyReadAhead&) = delete;
    // Waits for the reads under way.
    ~ProxyReadAhead();

    // Starts reading the proxies of `paths` that are not read or being read yet (only
    // files that exist) and forgets every other proxy; a read no longer wanted runs to
    // its end unseen. Never throws for a file or a thread it cannot get.
    void read_only(const std::vector<std::filesystem::path>& paths);

    // The proxy read ahead for `path`, waiting for its read to end when needed, if the
    // read succeeded and the file is unchanged since; it is forgotten either way.
    std::optional<vips::VImage> take(const std::filesystem::path& path);

    // Waits until no read is under way.
    void wait() const;

  private:
    struct Read {
        std::filesystem::path path;
        FileStamp stamp;
        std::future<std::optional<vips::VImage>> proxy;
    };
    std::vector<Read> reads_;
    std::vector<std::future<std::optional<vips::VImage>>> dropped_;
};
