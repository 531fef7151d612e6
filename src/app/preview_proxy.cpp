/*
 * Decodes artwork files into small in-memory pictures directly, as a batch over worker threads, or
 * ahead of need on a background thread per file. The batch and the read-ahead go through
 * try_load_proxy, which turns a failure into an empty result. A read ahead starts in read_only,
 * which records the file's stamp, and ends in take, which compares it again. The read lists have
 * no lock, so read_only, take and wait must not overlap.
 */
#include "app/preview_proxy.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/engine.h"
#include "core/image_io.h"
#include "core/parallel.h"

namespace {

namespace fs = std::filesystem;

// Decoding one JPEG is serial entropy work, so files are spread over threads; a few
// threads reach most of the gain while leaving cores to a running export.
constexpr unsigned kMaxProxyThreads = 8;

std::optional<vips::VImage> try_load_proxy(const fs::path& path) {
    try {
        return load_preview_proxy_uncached(path);
    } catch (...) {
        return std::nullopt;
    }
}

bool is_ready(const std::future<std::optional<vips::VImage>>& proxy) {
    return proxy.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

// vips computes pixels lazily; copy_memory forces the decoding to happen here, on the calling
// thread.
vips::VImage load_preview_proxy_uncached(const fs::path& path) {
    return vantoline_core::load_preview_proxy_image(path, PREVIEW_PROXY_BOX).copy_memory();
}

void remember_preview_proxy(PreviewProxyCache& cache, const fs::path& path,
                            const vips::VImage& proxy) {
    // The size is tested before the path is looked up: with 24 entries held, storing a 25th path,
    // or replacing a held one, leaves just that one.
    if (cache.size() >= PREVIEW_PROXY_CACHE_LIMIT) {
        cache.clear();
    }
    cache.insert_or_assign(path, proxy);
}

std::vector<std::optional<vips::VImage>> load_preview_proxies_in_parallel(
    const std::vector<fs::path>& paths) {
    std::vector<std::optional<vips::VImage>> results(paths.size());
    // Each call writes only its own, already allocated slot, so the threads need no lock.
    auto load = [&](std::size_t i) { results[i] = try_load_proxy(paths[i]); };
    if (!vantoline_core::run_on_worker_threads(paths.size(), kMaxProxyThreads, load)) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            load(i);
        }
    }
    return results;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    const fs::file_time_type modified = fs::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return FileStamp{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
}

ProxyReadAhead::~ProxyReadAhead() {
    wait();
}

void ProxyReadAhead::read_only(const std::vector<fs::path>& paths) {
    std::erase_if(dropped_, is_ready);
    for (auto read = reads_.begin(); read != reads_.end();) {
        if (std::find(paths.begin(), paths.end(), read->path) != paths.end()) {
            ++read;
            continue;
        }
        // Destroying an unfinished std::async future blocks until its thread ends, so it is parked
        // in dropped_ and erased by a later call once ready.
        if (!is_ready(read->proxy)) {
            dropped_.push_back(std::move(read->proxy));
        }
        read = reads_.erase(read);
    }
    for (const fs::path& path : paths) {
        const bool known = std::any_of(reads_.begin(), reads_.end(),
                                       [&](const Read& read) { return read.path == path; });
        // Taken before the read starts, so a change during decoding shows up as a different stamp
        // in take.
        const std::optional<FileStamp> stamp = file_stamp(path);
        if (known || !stamp) {
            continue;
        }
        try {
            // The path is captured by value because the thread may outlive the caller's list.
            reads_.push_back({path, *stamp, std::async(std::launch::async, [path] {
                                  const vantoline_core::VipsThreadScope vips_thread;
                                  return try_load_proxy(path);
                              })});
        } catch (const std::system_error&) {
            // No thread to be had: the preview reads the file itself when it needs it.
        }
    }
}

std::optional<vips::VImage> ProxyReadAhead::take(const fs::path& path) {
    const auto read =
        std::find_if(reads_.begin(), reads_.end(), [&](const Read& r) { return r.path == path; });
    if (read == reads_.end()) {
        return std::nullopt;
    }
    const FileStamp stamp = read->stamp;
    std::optional<vips::VImage> proxy = read->proxy.get();
    reads_.erase(read);
    // A file that has vanished gives nullopt, which equals no stamp, so its proxy is discarded
    // too.
    if (file_stamp(path) != stamp) {
        return std::nullopt;
    }
    return proxy;
}

void ProxyReadAhead::wait() const {
    for (const Read& read : reads_) {
        read.proxy.wait();
    }
    for (const auto& proxy : dropped_) {
        proxy.wait();
    }
}
