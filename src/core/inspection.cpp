#include "core/inspection.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <QString>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/errors.h"
#include "core/image_io.h"
#include "core/names.h"
#include "core/parallel.h"
#include "core/util.h"

namespace vantoline_core {

namespace fs = std::filesystem;

namespace {

// A name's suffix runs from its last dot, but a dot that opens the name (".jpg",
// ".hidden") or ends it ("draft.") makes no suffix: such a name is all stem.
std::size_t suffix_start(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return name.size();
    }
    return dot;
}

std::string file_name_of(const fs::path& p) {
    return path_to_utf8(p.filename());
}

std::string suffix_of(const fs::path& p) {
    const std::string name = file_name_of(p);
    return name.substr(suffix_start(name));
}

std::string stem_of(const fs::path& p) {
    const std::string name = file_name_of(p);
    return name.substr(0, suffix_start(name));
}

bool has_supported_suffix(const fs::path& p) {
    return is_supported_extension(to_lower_ascii(suffix_of(p)));
}

std::string size_text(int w, int h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Each path component lower-cased in the full Unicode sense and kept as UTF-8, whose
// byte order is code point order. Comparing these lists component by component puts a
// folder's contents right after its own name ('a/c.png' before 'a-b.png').
std::vector<std::string> sort_key(const fs::path& p) {
    std::vector<std::string> key;
    for (const fs::path& part : p) {
        key.push_back(QString::fromStdString(path_to_utf8(part)).toLower().toStdString());
    }
    return key;
}

// Lists the files below `folder` at any depth. Links to folders are not entered (they
// could lead in circles or out of the folder the user chose); a folder that cannot be
// read contributes nothing.
void collect_files(const fs::path& folder, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            return;
        }
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        if (entry.is_symlink(type_ec)) {
            if (entry.is_regular_file(type_ec)) {  // follows the link
                out.push_back(entry.path());
            }
        } else if (entry.is_directory(type_ec)) {
            collect_files(entry.path(), out);
        } else if (entry.is_regular_file(type_ec)) {
            out.push_back(entry.path());
        }
    }
}

std::vector<fs::path> list_folder(const fs::path& folder) {
    std::vector<fs::path> files;
    collect_files(folder, files);
    std::vector<std::pair<std::vector<std::string>, fs::path>> keyed;
    keyed.reserve(files.size());
    for (auto& f : files) {
        keyed.emplace_back(sort_key(f), std::move(f));
    }
    // Names equal but for letter case ('A.png', 'a.png') tie on the key; their own
    // spelling then decides, so a listing never depends on the directory's order.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.native() < b.second.native();
    });
    std::vector<fs::path> sorted;
    sorted.reserve(keyed.size());
    for (auto& [key, path] : keyed) {
        sorted.push_back(std::move(path));
    }
    return sorted;
}

// What makes two paths the same file. Comparing resolved names without regard to
// letter case, as Windows does, would drop 'A.png' when 'a.png' beside it is a
// different file on a case-sensitive file system; so on POSIX systems the device and
// inode decide, and on Windows the resolved name under its own case-insensitive rule.
// A file whose identity cannot be read is keyed by its own path, so it still reaches
// inspection and gets its warning there.
std::string file_identity(const fs::path& p) {
#ifdef _WIN32
    std::error_code ec;
    const fs::path resolved = fs::canonical(p, ec);
    const fs::path& key = ec ? p : resolved;
    return QString::fromStdString(path_to_utf8(key)).toLower().toStdString();
#else
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        return "path:" + p.string();
    }
    return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
#endif
}

// Inspects, on worker threads, the files whose check streams in little memory
// (sequential JPEGs, most of a typical folder): their cost is entropy decoding, which is
// serial within a file, so files are spread over threads instead, one per core, since
// whoever scans waits for the whole scan. Memory stays a small fraction of one decoded
// image per thread. Only successes are kept: libvips' error text is process-wide, so a
// failure met here could carry another thread's words, and the caller inspects that
// file again alone for its exact message. Every other file is left for the caller as
// well.
std::vector<std::optional<ArtworkItem>> inspect_light_files_in_parallel(
    const std::vector<fs::path>& files, const ScannedPictureSink& on_reduced) {
    std::vector<std::optional<ArtworkItem>> results(files.size());
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    run_on_worker_threads(files.size(), cores, [&](std::size_t i) {
        if (!verifies_in_small_memory(files[i])) {
            return;
        }
        try {
            results[i] = inspect_image(files[i], on_reduced);
        } catch (...) {
            // Inspected again on the calling thread.
        }
    });
    return results;
}

}  // namespace

ArtworkItem inspect_image(const fs::path& path, const ScannedPictureSink& on_reduced) {
    const fs::path& p = path;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) {
        throw VantolineError("File not found: " + path_to_utf8(p));
    }
    const std::string suffix = suffix_of(p);
    if (!is_supported_extension(to_lower_ascii(suffix))) {
        throw VantolineError("Unsupported image format: " + suffix);
    }
    const std::string name = file_name_of(p);
    auto too_small = [&](ImageSize s) {
        return VantolineError("Image is too small (" + size_text(s.width, s.height) +
                              " px): " + name);
    };
    ImageSize size;
    try {
        const auto hand_back = [&](const vips::VImage& reduced) { on_reduced(p, reduced); };
        size = verify_image(p, MAX_CANVAS_PIXELS,
                            on_reduced ? vantoline_core::ReducedPictureSink(hand_back) : nullptr);
    } catch (const PixelLimitExceeded& e) {
        // Refused from the header alone; a sliver under 16 px is still reported as small.
        if (e.size.width < 16 || e.size.height < 16) {
            throw too_small(e.size);
        }
        throw VantolineError("Image exceeds pixel limit (" +
                             size_text(e.size.width, e.size.height) + "): " + name);
    } catch (const std::exception& e) {
        throw VantolineError("Could not read image " + name + ": " + e.what());
    }
    if (size.width < 16 || size.height < 16) {
        throw too_small(size);
    }
    if (static_cast<std::int64_t>(size.width) * size.height > MAX_CANVAS_PIXELS) {
        throw VantolineError("Image exceeds pixel limit (" + size_text(size.width, size.height) +
                             "): " + name);
    }
    ArtworkItem item;
    item.path = p;
    item.title = sanitize_filename(stem_of(p));
    item.width = size.width;
    item.height = size.height;
    return item;
}

ScanResult scan_paths(const std::vector<fs::path>& paths, const ScannedPictureSink& on_reduced) {
    std::vector<fs::path> discovered;
    std::set<std::string> seen;
    auto add = [&](const fs::path& file) {
        if (seen.insert(file_identity(file)).second) {
            discovered.push_back(file);
        }
    };
    for (const fs::path& p : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(p, ec);
        if (fs::is_directory(status)) {
            for (const fs::path& file : list_folder(p)) {
                if (has_supported_suffix(file)) {
                    add(file);
                }
            }
        } else if (fs::is_regular_file(status)) {
            add(p);
        }
    }
    std::vector<std::optional<ArtworkItem>> done =
        inspect_light_files_in_parallel(discovered, on_reduced);
    ScanResult result;
    for (std::size_t i = 0; i < discovered.size(); ++i) {
        if (done[i]) {
            result.items.push_back(std::move(*done[i]));
            continue;
        }
        try {
            result.items.push_back(inspect_image(discovered[i], on_reduced));
        } catch (const VantolineError& e) {
            result.warnings.emplace_back(e.what());
        }
    }
    return result;
}

}  // namespace vantoline_core
