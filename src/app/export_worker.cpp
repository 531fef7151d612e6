/*
 * Runs an export on a detached background thread and reports it through a queue shared with the
 * starter. start_export_worker moves the artworks, the options and both shared pointers into the
 * thread, which names itself and calls the export inside a VipsThreadScope. Progress is posted
 * from the export's callback, while success, cancellation and failure each become the one final
 * message. A process-wide count of workers brackets the thread's life and answers
 * export_worker_running.
 */
#include "app/export_worker.h"

#include <atomic>
#include <exception>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "core/engine.h"
#include "core/errors.h"
#include "core/export.h"

namespace {

std::atomic<int> g_running_workers{0};

void name_this_thread() {
#ifdef _WIN32
    SetThreadDescription(GetCurrentThread(), L"VantolineExport");
#else
    // Linux limits a thread name to 15 characters plus the terminator, which this one fills
    // exactly; a longer name would be refused.
    pthread_setname_np(pthread_self(), "VantolineExport");
#endif
}

ExportMessage final_message(ExportMessage::Kind kind) {
    ExportMessage m;
    m.kind = kind;
    return m;
}

// The body of the worker thread: runs the export and posts its messages; no exception
// leaves it.
void run_export_worker(const std::vector<vantoline_core::ArtworkItem>& artworks,
                       const vantoline_core::ExportOptions& options, ExportQueue& queue,
                       const CancelFlag& cancel_flag) {
    // Exactly one final message, whatever happens; Cancelled is tested first because it
    // is not a kind of VantolineError.
    ExportMessage last;
    try {
        const auto on_progress = [&queue](int done, int total, const std::string& label) {
            ExportMessage m;
            m.kind = ExportMessage::Kind::Progress;
            m.done = done;
            m.total = total;
            m.label = label;
            queue.put(std::move(m));
        };
        const auto cancel_check = [&cancel_flag] { return cancel_flag.is_set(); };
        vantoline_core::ExportResult result =
            vantoline_core::export_packs(artworks, options, on_progress, cancel_check);
        last = final_message(ExportMessage::Kind::Done);
        last.result = std::move(result);
        last.out_dir = options.output_dir;
    } catch (const vantoline_core::Cancelled&) {
        last = final_message(ExportMessage::Kind::Cancelled);
    } catch (const vantoline_core::VantolineError& e) {
        last = final_message(ExportMessage::Kind::Error);
        last.err_text = e.what();
    } catch (const std::exception& e) {
        last = final_message(ExportMessage::Kind::Error);
        last.err_text = std::string("Unexpected export error: ") + e.what();
    } catch (...) {
        last = final_message(ExportMessage::Kind::Error);
        last.err_text = "Unexpected export error: unknown error";
    }
    try {
        queue.put(std::move(last));
    } catch (...) {
        // Out of memory while posting: nothing more can be reported.
    }
}

}  // namespace

void start_export_worker(std::vector<vantoline_core::ArtworkItem> artworks,
                         vantoline_core::ExportOptions options, std::shared_ptr<ExportQueue> queue,
                         std::shared_ptr<CancelFlag> cancel_flag) {
    // Counted before the thread exists, so export_worker_running is already true when this
    // function returns, however late the thread is scheduled.
    g_running_workers.fetch_add(1);
    try {
        std::thread([artworks = std::move(artworks), options = std::move(options),
                     queue = std::move(queue), cancel_flag = std::move(cancel_flag)]() noexcept {
            name_this_thread();
            {
                // The inner block destroys the scope before the count drops, so a worker no longer
                // counted has also finished its per-thread libvips cleanup.
                const vantoline_core::VipsThreadScope vips_scope;
                run_export_worker(artworks, options, *queue, *cancel_flag);
            }
            g_running_workers.fetch_sub(1);
        }).detach();
    } catch (...) {
        // Thread creation can fail; without this step the count would stay above zero for the rest
        // of the process.
        g_running_workers.fetch_sub(1);
        throw;
    }
}

// The final message is queued before the count drops, so this can still be true briefly after the
// window has taken that message.
bool export_worker_running() {
    return g_running_workers.load() > 0;
}
