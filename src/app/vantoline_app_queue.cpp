// Artwork queue and ingest: every way in (dialogs, drops, the demo sample) goes through
// one ingest step, and the list widget is only a view rebuilt from `artworks`.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "app/demo_artwork.h"
#include "app/dialogs.h"
#include "app/preview_proxy.h"
#include "app/preview_stage.h"
#include "app/runtime_paths.h"
#include "app/vantoline_app.h"
#include "core/inspection.h"
#include "core/util.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxWarningsShown = 6;

QString qstr(const std::string& text) {
    return QString::fromStdString(text);
}

fs::path path_from_qstring(const QString& text) {
    return vantoline_core::utf8_to_path(text.toStdString());
}

// What identifies one file on disk. The same file reached through a link, a "." or
// "..", or a second folder must be recognised, while two distinct files whose names
// differ only in letter case (allowed on Linux) must both be kept.
// So on POSIX the device and inode decide; a path that cannot be examined (the file
// was deleted after it was queued) falls back to its resolved text. Windows file
// systems ignore letter case, so there the resolved path compared without case is the
// identity.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string resolved;  // only when device and inode are unknown
    auto operator<=>(const FileIdentity&) const = default;
};

fs::path resolve_path(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        absolute = path;
    }
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

FileIdentity file_identity(const fs::path& path) {
#ifdef _WIN32
    return {0, 0,
            QString::fromStdWString(resolve_path(path).wstring()).toCaseFolded().toStdString()};
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return {static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino),
                {}};
    }
    return {0, 0, resolve_path(path).string()};
#endif
}

// "Portrait" / "Landscape" for the list caption.
QString capitalised(const std::string& word) {
    QString text = qstr(word);
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

QString queue_caption(const vantoline_core::ArtworkItem& item) {
    return qstr(item.title) + QStringLiteral("\n") +
           QStringLiteral("%1 × %2 px  •  %3")
               .arg(item.width)
               .arg(item.height)
               .arg(capitalised(item.resolved_orientation()));
}

// Each row's icon, in queue order (a null icon where none could be made), keeping in
// `kept` the icons of the queued artworks alone. An icon the list already showed is
// shown again as it was while its file is unchanged. A row without one takes it, as it
// always did, from its cached proxy when there is one (made afresh on each rebuild, like
// the proxy it comes from, until the file can be seen as unchanged again), else from a
// proxy read for it alone on worker threads, which the proxy cache never sees: that
// cache serves the preview, and fills and empties by what the preview shows.
std::vector<QIcon> row_icons(const std::vector<vantoline_core::ArtworkItem>& artworks,
                             const PreviewProxyCache& proxies, QueueIcons& kept) {
    std::vector<QIcon> icons(artworks.size());
    std::vector<std::optional<QueueIconKey>> keys(artworks.size());
    std::vector<std::size_t> unread;
    auto icon_from_proxy = [](const vips::VImage& proxy) {
        try {
            return QIcon(_image_to_qpixmap(queue_icon_from_proxy(proxy)));
        } catch (...) {
            return QIcon();  // the row stays without a picture
        }
    };
    for (std::size_t i = 0; i < artworks.size(); ++i) {
        keys[i] = queue_icon_key(artworks[i]);
        if (keys[i]) {
            if (const auto shown = kept.find(*keys[i]); shown != kept.end()) {
                icons[i] = shown->second;
                continue;
            }
        }
        if (const auto cached = proxies.find(artworks[i].path); cached != proxies.end()) {
            icons[i] = icon_from_proxy(cached->second);
            keys[i].reset();
            continue;
        }
        unread.push_back(i);
    }
    std::vector<fs::path> paths;
    for (const std::size_t i : unread) {
        paths.push_back(artworks[i].path);
    }
    const std::vector<std::optional<vips::VImage>> read = load_preview_proxies_in_parallel(paths);
    for (std::size_t k = 0; k < unread.size(); ++k) {
        if (read[k]) {
            icons[unread[k]] = icon_from_proxy(*read[k]);
        }
    }
    QueueIcons still_shown;
    for (std::size_t i = 0; i < artworks.size(); ++i) {
        if (keys[i] && !icons[i].isNull()) {
            still_shown.insert_or_assign(*keys[i], icons[i]);
        }
    }
    kept = std::move(still_shown);
    return icons;
}

}  // namespace

void VantolineApp::add_images() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Select Artwork Images"), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.tif *.tiff *.bmp);;All Files (*.*)"));
    if (files.isEmpty()) {
        return;
    }
    std::vector<fs::path> paths;
    paths.reserve(static_cast<std::size_t>(files.size()));
    for (const QString& file : files) {
        paths.push_back(path_from_qstring(file));
    }
    _ingest_paths(paths);
}

void VantolineApp::add_folder() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select Artwork Folder"));
    if (folder.isEmpty()) {
        return;
    }
    _ingest_paths({path_from_qstring(folder)});
}

void VantolineApp::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void VantolineApp::dropEvent(QDropEvent* event) {
    // Qt delivers this from its event loop; an error in the ingest must not escape.
    try {
        std::vector<fs::path> paths;
        for (const QUrl& url : event->mimeData()->urls()) {
            if (url.isLocalFile()) {
                paths.push_back(path_from_qstring(url.toLocalFile()));
            }
        }
        if (!paths.empty()) {
            _ingest_paths(paths);
        }
    } catch (...) {
        // The drop ends without a message; the window goes on.
    }
}

void VantolineApp::load_demo_sample() {
    const fs::path demo_path = DATA_ROOT / "demo" / "Botanical_Arch_Sample.jpg";
    _generate_demo_artwork(demo_path);
    _ingest_paths({demo_path});
    status_label->setText(QStringLiteral(
        "Loaded built-in 5400×7200 sample artwork. Switch ratios or click Export Print Pack."));
}

void VantolineApp::_ingest_paths(const std::vector<fs::path>& paths) {
    // The scan decodes every JPEG at reduced scale to check it; the rows' icons are made
    // from those pictures instead of a second decoding of each file.
    ScannedIcons scanned_icons;
    vantoline_core::ScanResult scanned = vantoline_core::scan_paths(paths, scanned_icons.sink());

    std::set<FileIdentity> existing;
    for (const vantoline_core::ArtworkItem& queued : artworks) {
        existing.insert(file_identity(queued.path));
    }
    int added = 0;
    for (vantoline_core::ArtworkItem& item : scanned.items) {
        FileIdentity identity = file_identity(item.path);
        if (existing.contains(identity)) {
            continue;
        }
        existing.insert(std::move(identity));
        if (auto icon = scanned_icons.take(item)) {
            try {
                _queue_icons.insert_or_assign(std::move(icon->first),
                                              QIcon(_image_to_qpixmap(icon->second)));
            } catch (...) {
                // Made from its proxy instead when the list is built.
            }
        }
        artworks.push_back(std::move(item));
        ++added;
    }

    const std::optional<int> target_row =
        added > 0 ? std::optional<int>(static_cast<int>(artworks.size()) - 1) : selected_index;
    _reload_queue(target_row);

    if (!scanned.warnings.empty()) {
        QStringList lines;
        const std::size_t shown = std::min(scanned.warnings.size(), kMaxWarningsShown);
        for (std::size_t i = 0; i < shown; ++i) {
            lines.push_back(qstr(scanned.warnings[i]));
        }
        AppDialog dialog(this, QStringLiteral("Some files were skipped"), lines.join(QChar('\n')));
        dialog.show_dialog();
        return;
    }
    if (added > 0) {
        status_label->setText(QStringLiteral("Added %1 artwork(s) to queue.").arg(added));
    }
}

void VantolineApp::remove_selected() {
    if (!selected_index || *selected_index < 0 ||
        *selected_index >= static_cast<int>(artworks.size())) {
        return;
    }
    const int removed = *selected_index;
    artworks.erase(artworks.begin() + removed);
    std::optional<int> next_idx;
    if (!artworks.empty()) {
        next_idx = std::min(removed, static_cast<int>(artworks.size()) - 1);
    }
    _reload_queue(next_idx);
}

void VantolineApp::_reload_queue(std::optional<int> select_idx) {
    {
        // Rows are rebuilt from scratch; the selection handler must only see the final
        // row chosen below, never the intermediate states of the clear and refill.
        const QSignalBlocker blocker(queue_list);
        const std::vector<QIcon> icons = row_icons(artworks, _proxy_cache, _queue_icons);
        queue_list->clear();
        for (std::size_t i = 0; i < artworks.size(); ++i) {
            auto* row = new QListWidgetItem(queue_caption(artworks[i]));
            // A file that can no longer be read keeps its row, without a picture.
            if (!icons[i].isNull()) {
                row->setIcon(icons[i]);
            }
            queue_list->addItem(row);
        }
    }

    const int count = static_cast<int>(artworks.size());
    if (count > 0 && select_idx && *select_idx >= 0 && *select_idx < count) {
        queue_list->setCurrentRow(*select_idx);
    } else if (count > 0) {
        queue_list->setCurrentRow(0);
    } else {
        selected_index.reset();
        _refresh_preview();
    }
}
