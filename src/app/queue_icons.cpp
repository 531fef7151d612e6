/*
 * Makes the small row pictures of the list, either from a finished proxy or, during a scan, from
 * the picture the scan has already reduced. Both routes take their size from queue_icon_size and
 * their scaling from shrunk_to, so they agree in dimensions. Scan threads add icons under a mutex,
 * and take later removes them one by one.
 */
#include "app/queue_icons.h"

#include <algorithm>
#include <utility>

#include "core/util.h"

namespace {

namespace fs = std::filesystem;
using vantoline_core::ImageSize;

// Each axis has its own factor so that both sides land on the rounded size: 1000x667 to 44x29
// scales by 0.044 across and about 0.0435 down.
vips::VImage shrunk_to(const vips::VImage& image, ImageSize size) {
    return image.resize(static_cast<double>(size.width) / image.width(),
                        vips::VImage::option()
                            ->set("vscale", static_cast<double>(size.height) / image.height())
                            ->set("kernel", VIPS_KERNEL_LINEAR));
}

}  // namespace

std::optional<QueueIconKey> queue_icon_key(const vantoline_core::ArtworkItem& item) {
    const std::optional<FileStamp> stamp = file_stamp(item.path);
    if (!stamp) {
        return std::nullopt;
    }
    return QueueIconKey{item.path, *stamp, item.width, item.height};
}

ImageSize queue_icon_size(ImageSize proxy) {
    const int w = proxy.width;
    const int h = proxy.height;
    if (w <= QUEUE_ICON_BOX && h <= QUEUE_ICON_BOX) {
        return proxy;
    }
    // The longer side becomes 44 and the other follows; a 1000x10 proxy would round to a height of
    // 0, which max raises to 1.
    if (w >= h) {
        return {QUEUE_ICON_BOX, std::max(1, vantoline_core::round_half_even(static_cast<double>(h) *
                                                                            QUEUE_ICON_BOX / w))};
    }
    return {
        std::max(1, vantoline_core::round_half_even(static_cast<double>(w) * QUEUE_ICON_BOX / h)),
        QUEUE_ICON_BOX};
}

vips::VImage queue_icon_from_proxy(const vips::VImage& proxy) {
    const ImageSize size = queue_icon_size({proxy.width(), proxy.height()});
    if (size == ImageSize{proxy.width(), proxy.height()}) {
        return proxy.copy();
    }
    return shrunk_to(proxy, size);
}

vantoline_core::ScannedPictureSink ScannedIcons::sink() {
    // The sink holds a bare pointer to this collector, which must outlive every use of it.
    return [this](const fs::path& path, const vips::VImage& reduced) { add(path, reduced); };
}

void ScannedIcons::add(const fs::path& path, const vips::VImage& reduced) {
    // Runs on the scan's worker threads and must not throw: a file without an icon here
    // simply gets one from its proxy when the list is built.
    try {
        const std::optional<FileStamp> stamp = file_stamp(path);
        if (!stamp) {
            return;
        }
        // The proxy's icon has the size of the proxy shrunk; the proxy itself is only
        // sized, never decoded.
        const ImageSize size =
            queue_icon_size(vantoline_core::preview_proxy_size(path, PREVIEW_PROXY_BOX));
        // For a 44x29 icon the reduced picture must measure at least 88x58.
        if (reduced.width() < 2 * size.width || reduced.height() < 2 * size.height) {
            return;
        }
        // Rendered before the lock is taken, so scan threads wait for each other only during the
        // map insertion.
        vips::VImage icon = shrunk_to(reduced, size).copy_memory();
        const std::lock_guard lock(mutex_);
        icons_.insert_or_assign(path, std::pair{*stamp, std::move(icon)});
    } catch (...) {
    }
}

std::optional<std::pair<QueueIconKey, vips::VImage>> ScannedIcons::take(
    const vantoline_core::ArtworkItem& item) {
    const std::lock_guard lock(mutex_);
    const auto found = icons_.find(item.path);
    if (found == icons_.end()) {
        return std::nullopt;
    }
    // The stamp dates from the scan, so the key equals queue_icon_key(item) only while the file is
    // unchanged.
    std::pair<QueueIconKey, vips::VImage> icon{
        QueueIconKey{item.path, found->second.first, item.width, item.height},
        std::move(found->second.second)};
    icons_.erase(found);
    return icon;
}
