// Image inspection and folder scanning: how every artwork enters the system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/presets.h"

namespace vantoline_core {

// Checks one file (exists, supported suffix, decodes intact, 16 px or more per side,
// at most MAX_CANVAS_PIXELS) and returns a new artwork with its oriented size and a
// title from its file stem. Throws VantolineError with the first failed check's message.
ArtworkItem inspect_image(const std::filesystem::path& path);

struct ScanResult {
    std::vector<ArtworkItem> items;     // in discovery order
    std::vector<std::string> warnings;  // one per failed file, in discovery order
};

// Expands folders recursively (sorted, supported suffixes only), keeps named files
// whatever their suffix, drops repeats of the same file and inspects each. Never throws
// for a file that fails inspection.
ScanResult scan_paths(const std::vector<std::filesystem::path>& paths);

}  // namespace vantoline_core
