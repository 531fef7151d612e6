// The queue list's row icons: how one is made, from a preview proxy or from the reduced
// picture the scan decoded anyway, and how icons are kept with their artworks, apart
// from the preview-proxy cache, so that rebuilding the list decodes nothing it already
// showed.
#pragma once

#include <QIcon>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include <vips/vips8>

#include "app/preview_proxy.h"
#include "core/image_io.h"
#include "core/inspection.h"
#include "core/presets.h"

// Icons fit this square (pixels per side).
inline constexpr int QUEUE_ICON_BOX = 44;

// What one icon shows: an artwork's file as it was when the icon was made, and the
// picture size its caption gives. Title and orientation are left out: they change the
// caption, never the picture.
struct QueueIconKey {
    std::filesystem::path path;
    FileStamp stamp;
    int width = 0;
    int height = 0;
    auto operator<=>(const QueueIconKey&) const = default;
};

using QueueIcons = std::map<QueueIconKey, QIcon>;

// The key `item`'s icon has while its file is as it is now; nullopt when the file
// cannot be examined (an icon is then made afresh each time). Never throws.
std::optional<QueueIconKey> queue_icon_key(const vantoline_core::ArtworkItem& item);

// The size of the icon made from a proxy of `proxy` size: fitting the icon square,
// keeping the aspect ratio, never enlarged.
vantoline_core::ImageSize queue_icon_size(vantoline_core::ImageSize proxy);

// The icon's pixels from `proxy`: a copy shrunk to queue_icon_size with bilinear
// resampling. Throws vips::VError.
vips::VImage queue_icon_from_proxy(const vips::VImage& proxy);

// Collects, while the scan runs, the icons of the files whose reduced pictures it hands
// back, made on its worker threads. Such an icon has the size the proxy's icon has and
// differs from it by a few levels at most; a picture under twice the icon's size is
// passed over, since enlarged it would not look the same.
class ScannedIcons {
  public:
    // The sink to give scan_paths; it refers to this collector.
    vantoline_core::ScannedPictureSink sink();

    // The key and icon pixels made for `item`'s file, if one was made; taken out.
    std::optional<std::pair<QueueIconKey, vips::VImage>> take(
        const vantoline_core::ArtworkItem& item);

  private:
    void add(const std::filesystem::path& path, const vips::VImage& reduced);

    std::mutex mutex_;
    std::map<std::filesystem::path, std::pair<FileStamp, vips::VImage>> icons_;
};
