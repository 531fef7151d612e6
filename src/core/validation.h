// Export option validation: the first step of every export, before anything exists
// on disk.
#pragma once

#include <string>
#include <vector>

#include "core/presets.h"

namespace vantoline_core {

// Checks the artworks and options in a fixed order and returns a copy of the ratio
// keys (duplicates kept). Throws VantolineError with the first failing check's message.
std::vector<std::string> validate_export_options(const std::vector<ArtworkItem>& artworks,
                                                 const ExportOptions& options);

}  // namespace vantoline_core
