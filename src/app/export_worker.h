// The export worker thread. It is detached and never joined: the process ends without
// waiting for it (leave_process in startup.h), so it shares ownership of everything it
// touches.
#pragma once

#include <memory>
#include <vector>

#include "app/export_channel.h"
#include "core/presets.h"

// Starts one detached thread named "VantolineExport" that runs the export on its own
// copies of the artworks and options, reporting only through `queue` and reading only
// `cancel_flag`: zero or more progress messages, then exactly one final message.
void start_export_worker(std::vector<vantoline_core::ArtworkItem> artworks,
                         vantoline_core::ExportOptions options, std::shared_ptr<ExportQueue> queue,
                         std::shared_ptr<CancelFlag> cancel_flag);

// True while any export worker thread is still running.
bool export_worker_running();
