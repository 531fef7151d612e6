// The export pipeline: artworks and options to the output folder tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/presets.h"

namespace vantoline_core {

// Called after every finished step with (done, total, label).
using ProgressFn = std::function<void(int done, int total, const std::string& label)>;
// Answers true to ask the run to stop.
using CancelFn = std::function<bool()>;

// Runs one whole export. Throws VantolineError from validation (before anything exists
// on disk), Cancelled at a cancel point, and the underlying error of any failed
// decoding, rendering, encoding or file operation. What was written stays on disk.
ExportResult export_packs(const std::vector<ArtworkItem>& artworks, const ExportOptions& options,
                          const ProgressFn& on_progress = {}, const CancelFn& cancel_check = {});

}  // namespace vantoline_core
