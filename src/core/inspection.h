// Image inspection and folder scanning: how every artwork enters the system.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "core/presets.h"

namespace vantoline_core {

// Receives, for a file the inspection decoded at reduced scale anyway, that picture, as
// verify_image's own `on_reduced` gets it (a JPEG's 1/8-scale decode, upright and
// converted like its preview proxy), under the path it was inspected by; other files
// hand nothing back. It is called before the size checks, so also for a file that then
// fails them, and possibly more than once for one file. scan_paths calls it from its
// worker threads, several at once. It must not throw.
using ScannedPictureSink =
    std::function<void(const std::filesystem::path& path, const vips::VImage& reduced)>;

// Checks one file (exists, supported suffix, decodes intact, 16 px or more per side,
// at most MAX_CANVAS_PIXELS) and returns a new artwork with its oriented size and a
// title from its file stem. Throws VantolineError with the first failed check's message.
// `on_reduced`, when given, receives the reduced picture the check decoded.
ArtworkItem inspect_image(const std::filesystem::path& path,
                          const ScannedPictureSink& on_reduced = {});

struct ScanResult {
    std::vector<ArtworkItem> items;     // in discovery order
    std::vector<std::string> warnings;  // one per failed file, in discovery order
};

// Expands folders recursively (sorted, supported suffixes only), keeps named files
// whatever their suffix, drops repeats of the same file and inspects each. Never throws
// for a file that fails inspection. `on_reduced`, when given, receives the reduced
// pictures the inspections decoded, before scan_paths returns.
ScanResult scan_paths(const std::vector<std::filesystem::path>& paths,
                      const ScannedPictureSink& on_reduced = {});

}  // namespace vantoline_core
