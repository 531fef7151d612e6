#include "core/export.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <vips/vips8>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "core/encoding.h"
#include "core/engine.h"
#include "core/errors.h"
#include "core/gui_application.h"
#include "core/image_io.h"
#include "core/names.h"
#include "core/parallel.h"
#include "core/pdf_page.h"
#include "core/rendering.h"
#include "core/sheets.h"
#include "core/sizing.h"
#include "core/util.h"
#include "core/validation.h"
#include "core/zip_pack.h"

// How an export runs. The thread that calls export_packs does everything a user can
// observe, in the documented order: it creates folders, writes files and archives,
// collects warnings, reports progress and asks whether to cancel. The expensive work
// (decoding, rendering, encoding, compressing the archive entries) runs ahead of it on
// a small pool of threads and is handed over through futures. Whatever the pool has
// finished ahead of time is only ever held in memory, so a cancel or an error leaves
// on disk exactly what the serial order had written by then, and the work done ahead
// is dropped.

namespace vantoline_core {
namespace {

namespace fs = std::filesystem;
using vips::VImage;

constexpr int LOW_DPI_BOUND = 150;
constexpr int LISTING_JPEG_QUALITY = 92;
constexpr double GUIDE_PDF_DPI = 150.0;
// Room left in the cap for the archive's own headers when deciding on a step-down.
constexpr std::int64_t STEP_DOWN_MARGIN = 2048;
constexpr int STEP_DOWN_LEVELS[] = {90, 86, 82, 78};
// Artworks after the one being written are started only while everything in flight is
// expected to fit this much memory: decoded sources (8-bit RGB) until their last render
// is done, and encoded files until their artwork is written. Two large sources, or two
// artworks' worth of PNG prints, are not held at once. Measured on an idle machine:
// with 300 MB the standard set takes 1.70 s and peaks near 285 MB, the same set
// repeated ten times 18.1 s and 300 MB; with 350 MB the next artwork's decode overlaps
// the current renders more often: 1.57 s and 300 MB, ten times 14.4-15.8 s and
// 335-341 MB. 400 MB gains little more and peaks near 400 MB.
constexpr std::int64_t LOOKAHEAD_MEMORY_BUDGET = 350LL * 1024 * 1024;
// Encoded bytes per print pixel, a generous average for textured artwork (JPEG 94 at
// 4:4:4 and optimised PNG), counted twice when archives are made because the
// compressed entry is kept beside the file until it is written loose.
constexpr double JPEG_BYTES_PER_PIXEL = 0.2;
constexpr double PNG_BYTES_PER_PIXEL = 0.7;
// One pool thread per core: JPEG prints are encoded strip by strip on the pool's own
// threads (each strip's pixels computed where it is compressed), so every job keeps
// one core busy and no more.
unsigned pool_threads() {
    return std::max(2u, std::thread::hardware_concurrency());
}

// libvips gives every pipeline as many threads as there are cores. The pipelines it
// still runs during an export (PNG prints, the rotation of a turned source, the sheets)
// run on the pool's threads, one per core, so each gets its share of the cores instead
// of fighting over them with threads and buffers of its own. The setting is put back
// on every exit. It is process-wide (one export runs at a time), so previews drawn
// meanwhile use the same share, which is plenty for their size.
class PipelineThreadShare {
  public:
    explicit PipelineThreadShare(unsigned pipelines) : saved_(vips_concurrency_get()) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        vips_concurrency_set(static_cast<int>(std::max(2u, (cores + pipelines - 1) / pipelines)));
    }
    PipelineThreadShare(const PipelineThreadShare&) = delete;
    PipelineThreadShare& operator=(const PipelineThreadShare&) = delete;
    ~PipelineThreadShare() { vips_concurrency_set(saved_); }

  private:
    int saved_;
};

// Names in the output folder are compared the way Windows compares them: without
// regard to letter case, for accented letters too.
std::string unicode_lower(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

// The fixed ends of the names built from an artwork's title.
constexpr std::string_view GUIDE_TAIL = " - Print Size Guide";  // then ".png" or ".pdf"
constexpr std::string_view CARD_TAIL = " - Listing Preview.jpg";
constexpr std::string_view ARCHIVE_TAIL = "_Vantoline";  // then the packing's own names

// A key given twice is exported once, where it first appears: its file, its card on the
// size guide and on the listing card would otherwise come twice.
std::vector<std::string> first_occurrences(const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const std::string& key : keys) {
        if (std::find(out.begin(), out.end(), key) == out.end()) {
            out.push_back(key);
        }
    }
    return out;
}

std::string base_title_of(const ArtworkItem& art) {
    if (!art.title.empty()) {
        return sanitize_filename(art.title);
    }
    return sanitize_filename(path_to_utf8(art.path.stem()));
}

// What follows the title in a print's file name: " - 2x3 Ratio (4x6 to 24x36 in).jpg".
std::string ratio_file_tail(const RatioPreset& preset, const ExportOptions& options) {
    std::string label(preset.label);
    std::replace(label.begin(), label.end(), ':', 'x');
    const std::string ratio_tag = sanitize_filename(label, preset.key);
    const std::string sizes_tag =
        sanitize_filename(preset.short_tag_for_scale(options.scale_preset), "print");
    const char* ext = options.output_format == "png" ? "png" : "jpg";
    return " - " + ratio_tag + " (" + sizes_tag + ")." + ext;
}

// Everything about the run that is known before any pixel is touched.
struct RunSettings {
    explicit RunSettings(const ExportOptions& o) : options(o) {}
    const ExportOptions& options;
    std::vector<std::string> ratio_keys;
    Rgb matte_rgb;
    std::string shop_name;
    bool loose = true;
    bool zip = true;
    bool png = false;
    bool step_down = false;
    std::int64_t max_zip_bytes = 0;
};

struct RatioPlan {
    const RatioPreset* preset = nullptr;
    RatioFraming framing;
    PrintSize target;
    int dpi = 0;
    std::string file_name;
};

struct ArtworkPlan {
    const ArtworkItem* art = nullptr;
    std::string base_title;
    std::string folder_name;
    std::vector<RatioPlan> ratios;
    // Bytes while in flight, see LOOKAHEAD_MEMORY_BUDGET: the decoded source until its
    // last render is done, the encoded files until the artwork is written.
    std::int64_t source_bytes = 0;
    std::int64_t file_bytes = 0;
};

std::string card_name(const ArtworkPlan& plan) {
    return plan.base_title + std::string(CARD_TAIL);
}

// The names a run creates in the output folder: the artwork folders (with loose files)
// and the archives, parts and probes of each (with archives). A folder name is taken
// only when neither it nor any archive name made from it clashes with a name of an
// earlier artwork; folder names also stay unique among themselves when no folder is
// made, as they name the folders inside the archives.
class RunNames {
  public:
    RunNames(bool loose, bool zip, std::size_t archive_entries)
        : loose_(loose), zip_(zip), archive_entries_(archive_entries) {}

    bool free(const std::string& folder) const {
        const std::string lower = unicode_lower(folder);
        if (folders_.count(lower) != 0) {
            return false;
        }
        for (const std::string& name : beside(lower)) {
            if (root_.count(name) != 0) {
                return false;
            }
        }
        return true;
    }

    void take(const std::string& folder) {
        const std::string lower = unicode_lower(folder);
        folders_.insert(lower);
        for (std::string& name : beside(lower)) {
            root_.insert(std::move(name));
        }
    }

    // Units the archive names add around a folder name (0 without archives).
    std::size_t archive_tail_units() const {
        std::size_t units = 0;
        if (zip_) {
            for (const std::string& name :
                 zip_archive_names(std::string(ARCHIVE_TAIL), archive_entries_)) {
                units = std::max(units, name_units(name));
            }
        }
        return units;
    }

  private:
    // The names made from a lower-case folder name in the output folder, in lower case
    // (the fixed parts are ASCII).
    std::vector<std::string> beside(const std::string& lower_folder) const {
        std::vector<std::string> names;
        if (zip_) {
            names = zip_archive_names(lower_folder + std::string(ARCHIVE_TAIL), archive_entries_);
            for (std::string& name : names) {
                name = to_lower_ascii(name);
            }
        }
        if (loose_) {
            names.push_back(lower_folder);
        }
        return names;
    }

    bool loose_;
    bool zip_;
    std::size_t archive_entries_;
    std::set<std::string> folders_;
    std::set<std::string> root_;
};

// What an artwork holds while in flight, see LOOKAHEAD_MEMORY_BUDGET.
void estimate_memory(ArtworkPlan& plan, const RunSettings& run) {
    double print_pixels = 0.0;
    for (const RatioPlan& ratio : plan.ratios) {
        print_pixels += static_cast<double>(ratio.target.px_w) * ratio.target.px_h;
    }
    const double per_pixel =
        (run.png ? PNG_BYTES_PER_PIXEL : JPEG_BYTES_PER_PIXEL) * (run.zip ? 2.0 : 1.0);
    plan.source_bytes = static_cast<std::int64_t>(
        3.0 * std::max(plan.art->width, 0) * static_cast<double>(std::max(plan.art->height, 0)));
    plan.file_bytes = static_cast<std::int64_t>(print_pixels * per_pixel);
}

// Folder names only depend on the titles, so all of them are settled up front; the
// workers need them for the names inside the archives.
//
// Every name must fit the file system's limit on one name (MAX_NAME_UNITS): a title is
// cut, on a code-point boundary, just enough that the longest name built from it fits
// with its fixed end whole, and a counted folder name gives up more of its title for
// its counter. A title that fits everywhere stays as it is.
std::vector<ArtworkPlan> plan_artworks(const std::vector<ArtworkItem>& artworks,
                                       const RunSettings& run) {
    const ExportOptions& o = run.options;
    std::vector<std::string> file_tails;
    for (const std::string& key : run.ratio_keys) {
        file_tails.push_back(ratio_file_tail(RATIO_BY_KEY.at(key), o));
    }
    if (o.include_size_guide) {
        file_tails.push_back(std::string(GUIDE_TAIL) + ".png");
    }
    if (o.include_listing_preview) {
        file_tails.push_back(std::string(CARD_TAIL));
    }
    const std::size_t archive_entries = run.ratio_keys.size() + (o.include_size_guide ? 2 : 0) +
                                        (o.include_listing_preview && !run.loose ? 1 : 0);
    RunNames names(run.loose, run.zip, archive_entries);
    const std::size_t archive_units = names.archive_tail_units();
    std::size_t tail_units = archive_units;
    for (const std::string& tail : file_tails) {
        tail_units = std::max(tail_units, name_units(tail));
    }

    // Per title the first counter not yet known to be taken (1 is the bare title): a
    // name once taken stays taken, so many equal titles need not try every counter again.
    std::map<std::string, int> next_counter;
    std::vector<ArtworkPlan> plans;
    for (const ArtworkItem& art : artworks) {
        ArtworkPlan plan;
        plan.art = &art;
        plan.base_title = fit_name_head(base_title_of(art), tail_units);
        int& counter = next_counter.try_emplace(plan.base_title, 1).first->second;
        for (;; ++counter) {
            plan.folder_name = plan.base_title;
            if (counter >= 2) {
                const std::string count = " (" + std::to_string(counter) + ")";
                plan.folder_name =
                    fit_name_head(plan.base_title, name_units(count) + archive_units) + count;
            }
            if (names.free(plan.folder_name)) {
                break;
            }
        }
        ++counter;
        names.take(plan.folder_name);
        for (const std::string& key : run.ratio_keys) {
            RatioPlan ratio;
            ratio.preset = &RATIO_BY_KEY.at(key);
            ratio.framing = framing_or_default(art, key);
            ratio.target = compute_target_pixels(art, *ratio.preset, run.options.scale_preset);
            ratio.dpi =
                estimate_effective_dpi(art, *ratio.preset, run.options.scale_preset, ratio.framing)
                    .effective_dpi;
            ratio.file_name = plan.base_title + ratio_file_tail(*ratio.preset, run.options);
            plan.ratios.push_back(std::move(ratio));
        }
        estimate_memory(plan, run);
        plans.push_back(std::move(plan));
    }
    return plans;
}

// A failure while making a file names that file, so that the message the user reads
// says which artwork broke the export.
[[noreturn]] void fail_naming(const std::string& what, const std::exception& cause) {
    throw std::runtime_error(what + ": " + cause.what());
}

// Encoded prints are buffers of 5 to 100 MB that come and go by the dozen on several
// threads. glibc raises its mmap threshold to the size of every large block freed, after
// which such buffers are carved from per-thread arenas that rarely shrink, and the
// process keeps hundreds of MB it no longer uses. A fixed threshold keeps large blocks
// mapped on their own and returned to the system when freed.
void keep_large_blocks_returnable() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1 << 20); });
#endif
}

// --- Abandoning renders, and rendering while the source decodes ----------------------
// A render of a full-size print takes seconds. When the run ends early (cancel or
// error) the renders still in flight are stopped at their next strip through a
// pass-through image that fails once the flag is up, instead of being waited for.
// The same pass-through lets the renders of an artwork start while its source is
// still being decoded: a strip waits there until the decoder has passed the source
// rows it reads (the decoder fills the source from the top down, and every framing
// reads a print's strips from rows further down the source).

using AbortFlag = std::shared_ptr<const std::atomic<bool>>;

// The rows of a source decoded so far, shared by the decoding job and the renders.
class DecodedRows {
  public:
    // Decoder side: the first `rows` rows are complete.
    void advance(int rows) {
        {
            const std::lock_guard lock(mutex_);
            rows_ = std::max(rows_, rows);
        }
        more_.notify_all();
    }
    // Decoder side: no more rows will come.
    void fail() {
        {
            const std::lock_guard lock(mutex_);
            failed_ = true;
        }
        more_.notify_all();
    }
    // Reader side: waits until the first `rows` rows are complete; false when they
    // never will be (the decode failed, or `abort` was raised).
    bool wait_for(int rows, const std::atomic<bool>& abort) {
        std::unique_lock lock(mutex_);
        while (rows_ < rows) {
            if (failed_ || abort.load(std::memory_order_relaxed)) {
                return false;
            }
            // The abort flag is raised without notifying; it is looked at this often.
            more_.wait_for(lock, std::chrono::milliseconds(20));
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable more_;
    int rows_ = 0;
    bool failed_ = false;
};

struct GateToken {
    AbortFlag flag;
    std::shared_ptr<DecodedRows> rows;  // null: every row is there
};

int gate_generate(VipsRegion* out, void* seq, void* /*a*/, void* b, gboolean* /*stop*/) {
    auto* in = static_cast<VipsRegion*>(seq);
    const auto* token = static_cast<const GateToken*>(b);
    const VipsRect* r = &out->valid;
    if (token->flag->load(std::memory_order_relaxed) ||
        (token->rows && !token->rows->wait_for(VIPS_RECT_BOTTOM(r), *token->flag))) {
        vips_error("export_packs", "%s", "export abandoned");
        return -1;
    }
    if (vips_region_prepare(in, r) != 0) {
        return -1;
    }
    return vips_region_region(out, in, r, r->left, r->top);
}

void destroy_token(gpointer token) {
    std::unique_ptr<GateToken>(static_cast<GateToken*>(token));
}

// `image` behind a gate that fails its pixels once `flag` is raised and, with `rows`,
// hands out a region only once `rows` has passed its last row. The gate is a fresh
// image of ours, never shared through libvips' operation cache, so raising the flag
// poisons nothing another caller could meet later. The gate owns its input and its
// token for as long as it lives.
VImage gated(const VImage& image, AbortFlag flag, std::shared_ptr<DecodedRows> rows = nullptr) {
    VipsImage* in = image.get_image();
    VImage out(vips_image_new());
    VipsImage* raw = out.get_image();
    if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_ANY, in, nullptr) != 0) {
        throw vips::VError();
    }
    g_object_ref(in);
    g_object_set_data_full(G_OBJECT(raw), "vantoline-gate-input", in, g_object_unref);
    auto token = std::make_unique<GateToken>(GateToken{std::move(flag), std::move(rows)});
    GateToken* token_ptr = token.get();
    g_object_set_data_full(G_OBJECT(raw), "vantoline-gate-token", token.release(), destroy_token);
    if (vips_image_generate(raw, vips_start_one, gate_generate, vips_stop_one, in, token_ptr) !=
        0) {
        throw vips::VError();
    }
    return out;
}

// --- The pool ------------------------------------------------------------------------

// A fixed set of threads that run jobs lowest rank first, so the artwork being written
// always comes before work done ahead. Its destructor raises the abort flag, drops the
// jobs not yet started and joins every thread, on every exit path.
class WorkPool {
  public:
    explicit WorkPool(unsigned threads) : abort_(std::make_shared<std::atomic<bool>>(false)) {
        try {
            for (unsigned i = 0; i < threads; ++i) {
                threads_.emplace_back([this] { run(); });
            }
        } catch (...) {
            stop();
            throw;
        }
    }
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool() { stop(); }

    // Jobs must not throw; they hand their failures over through their promises.
    void submit(std::uint64_t rank, std::function<void()> job) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            queue_.emplace(rank, std::move(job));
        }
        wake_.notify_one();
    }

    AbortFlag abort_flag() const { return abort_; }

    // Runs task(i) for every i in [0, count) on the calling pool thread and on as many
    // other pool threads as are free, helpers queued at `rank`; returns once every index
    // taken has finished and rethrows the first failure (no new index is taken after
    // one). The caller never waits for a helper that has not started, so a job may call
    // this without tying up the pool.
    void parallel_for(std::uint64_t rank, std::size_t count,
                      const std::function<void(std::size_t)>& task) {
        struct Shared {
            std::atomic<std::size_t> next{0};
            std::size_t count = 0;
            const std::function<void(std::size_t)>* task = nullptr;
            std::mutex mutex;
            std::condition_variable idle;
            int running = 0;  // helpers inside `work`
            bool closed = false;
            std::exception_ptr failure;
        };
        const auto work = [](Shared& s) {
            for (std::size_t i = s.next++; i < s.count; i = s.next++) {
                try {
                    (*s.task)(i);
                } catch (...) {
                    const std::lock_guard lock(s.mutex);
                    if (!s.failure) {
                        s.failure = std::current_exception();
                    }
                    s.next = s.count;
                }
            }
        };
        if (count == 0) {
            return;
        }
        auto shared = std::make_shared<Shared>();
        shared->count = count;
        shared->task = &task;
        const std::size_t helpers = std::min<std::size_t>(count, threads_.size()) - 1;
        for (std::size_t h = 0; h < helpers; ++h) {
            submit(rank, [shared, work] {
                {
                    const std::lock_guard lock(shared->mutex);
                    if (shared->closed) {
                        return;
                    }
                    ++shared->running;
                }
                work(*shared);
                const std::lock_guard lock(shared->mutex);
                --shared->running;
                shared->idle.notify_all();
            });
        }
        work(*shared);
        std::unique_lock lock(shared->mutex);
        shared->closed = true;
        shared->idle.wait(lock, [&] { return shared->running == 0; });
        if (shared->failure) {
            std::rethrow_exception(shared->failure);
        }
    }

  private:
    void run() {
        const VipsThreadScope vips_scope;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) {
                    return;
                }
                const auto first = queue_.begin();
                job = std::move(first->second);
                queue_.erase(first);
            }
            job();
        }
    }

    void stop() {
        std::multimap<std::uint64_t, std::function<void()>> dropped;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(queue_);
        }
        abort_->store(true);
        wake_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
        threads_.clear();
    }

    std::shared_ptr<std::atomic<bool>> abort_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<std::uint64_t, std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// --- Waiting for the pool ------------------------------------------------------------

// While the writing thread waits for work of the pool, it asks whether to cancel this
// often, so that a request is honoured within a fraction of a second even when the
// file it waits for takes many seconds to make.
constexpr auto CANCEL_POLL_INTERVAL = std::chrono::milliseconds(20);

// Blocks until `future` is ready. `cancel_requested` is asked first and then after
// every poll interval; the first true answer throws Cancelled, and the pool's work is
// then abandoned as the run unwinds.
template <typename T>
void await_or_cancel(const std::future<T>& future, const CancelFn& cancel_requested) {
    for (;;) {
        if (cancel_requested()) {
            throw Cancelled("Export cancelled.");
        }
        if (future.wait_for(CANCEL_POLL_INTERVAL) == std::future_status::ready) {
            return;
        }
    }
}

// --- Making files ahead of time --------------------------------------------------------

// One output file as the pool hands it over, in two stages: first its bytes, which
// complete its step (the writing thread writes them loose and reports the step), then,
// when it goes into the archives, its compressed entry, which only the packing step
// waits for. Each stage carries the failure of making it, so that the failure surfaces
// at the step where the serial order would have met it.
class FileSlot {
  public:
    FileSlot() : file_future_(file_.get_future()), entry_future_(entry_.get_future()) {}

    // Pool side. The bytes are shared until both the loose write and the compression
    // are done with them. The compression stops once `abort` is raised; a large entry's
    // segments are spread through `parallel`.
    void deliver(std::shared_ptr<const ZipEntry> file, bool into_archive, const AbortFlag& abort,
                 const ParallelFor& parallel) {
        file_.set_value(file);
        if (!into_archive) {
            entry_.set_value(std::nullopt);
            return;
        }
        try {
            entry_.set_value(compress_zip_entry(*file, abort.get(), parallel));
        } catch (...) {
            entry_.set_exception(std::current_exception());
        }
    }
    void fail(const std::exception_ptr& error) {
        file_.set_exception(error);
        entry_.set_exception(error);
    }

    // Writing side. The waits poll `cancel_requested` as await_or_cancel does; file()
    // and entry() are called once each and rethrow the failure of their stage.
    void await_file(const CancelFn& cancel_requested) const {
        await_or_cancel(file_future_, cancel_requested);
    }
    std::shared_ptr<const ZipEntry> file() { return file_future_.get(); }
    std::optional<CompressedZipEntry> entry(const CancelFn& cancel_requested) {
        await_or_cancel(entry_future_, cancel_requested);
        return entry_future_.get();
    }

  private:
    std::promise<std::shared_ptr<const ZipEntry>> file_;
    std::promise<std::optional<CompressedZipEntry>> entry_;
    std::future<std::shared_ptr<const ZipEntry>> file_future_;
    std::future<std::optional<CompressedZipEntry>> entry_future_;
};

// Fills `slot` with what `make` returns, or with its failure. `made` (which must not
// throw) runs as soon as `make` is through, before the bytes are compressed, so that
// what only the making needed (the decoded source) can go at once. The compression is
// skipped once `abort` is raised.
template <typename Make, typename Made>
void produce(FileSlot& slot, std::string arcname, bool into_archive, const AbortFlag& abort,
             const ParallelFor& parallel, Make&& make, Made&& made) {
    std::shared_ptr<const ZipEntry> file;
    try {
        file = std::make_shared<const ZipEntry>(ZipEntry{std::move(arcname), make()});
    } catch (...) {
        made();
        slot.fail(std::current_exception());
        return;
    }
    made();
    slot.deliver(std::move(file), into_archive, abort, parallel);
}

template <typename Make>
void produce(FileSlot& slot, std::string arcname, bool into_archive, const AbortFlag& abort,
             const ParallelFor& parallel, Make&& make) {
    produce(slot, std::move(arcname), into_archive, abort, parallel, std::forward<Make>(make),
            [] {});
}

// Encodes one rendered ratio, stepping the JPEG quality down while the file would not
// leave room in the archive cap. Levels at or above the chosen quality are skipped and
// the next lower level is tried, so that a quality of 88 can still reach 86, 82 and 78:
// the step-down exists to fit the cap, and the user asked for it. A re-encode pulls
// the pixels through the same render again rather than keeping a full-size copy
// (233 MB for a 24x36 in print) for the rare file that needs it.
Bytes encode_ratio(const VImage& rendered, const RunSettings& run, const ParallelFor& parallel) {
    const int quality = run.options.jpg_quality;
    Bytes bytes = _encode_image_bytes(rendered, run.options.output_format, quality, parallel);
    if (!run.step_down) {
        return bytes;
    }
    for (const int level : STEP_DOWN_LEVELS) {
        if (static_cast<std::int64_t>(bytes.size()) <= run.max_zip_bytes - STEP_DOWN_MARGIN) {
            break;
        }
        if (level >= quality) {
            continue;
        }
        bytes = _encode_image_bytes(rendered, "jpg", level, parallel);
    }
    return bytes;
}

// The drawing of the sheets shares Qt's font machinery; one sheet is drawn at a time.
std::mutex& sheet_mutex() {
    static std::mutex mutex;
    return mutex;
}

// What the pool makes for one artwork, handed over to the writing thread in order.
struct ArtworkWork {
    explicit ArtworkWork(std::size_t ratio_count) : ratios(ratio_count) {}
    std::promise<void> decoded;
    std::vector<FileSlot> ratios;
    FileSlot guide_png;
    FileSlot guide_pdf;
    FileSlot card;
    // Jobs (and the decoding itself) still holding the decoded source.
    std::atomic<int> source_holders{0};
};

// Queues the work of the artworks on the pool, in order. The artwork being written is
// always in flight; the ones after it start as long as everything in flight is
// expected to fit the memory budget, so that their decoding (one thread's work each)
// overlaps the renders of the artworks before them.
class Producer {
  public:
    Producer(const RunSettings& run, const std::vector<ArtworkPlan>& plans)
        : run_(run), plans_(plans) {
        for (const ArtworkPlan& plan : plans_) {
            works_.push_back(std::make_unique<ArtworkWork>(plan.ratios.size()));
        }
        pool_.emplace(pool_threads());
    }
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    // The pool goes first: its threads are joined before the promises they fill die.
    ~Producer() { pool_.reset(); }

    // Called when the writing thread reaches artwork `i`.
    void reach(std::size_t i) {
        const std::lock_guard lock(mutex_);
        writing_ = i;
        start_more_locked();
    }

    // Called when the writing thread is done with artwork `i`: its files are on disk
    // and its bytes gone.
    void finished(std::size_t i) {
        const std::lock_guard lock(mutex_);
        reserved_ -= plans_[i].file_bytes;
        start_more_locked();
    }

    ArtworkWork& work(std::size_t i) { return *works_[i]; }

  private:
    // Ranks order the queue: decodes first, in artwork order, since a decode is one
    // thread's serial work that the next artwork's renders wait for; then the other jobs
    // of earlier artworks first, ratios in key order, the guide and the card.
    static std::uint64_t rank(std::size_t art, std::size_t job) {
        if (job == 0) {
            return art;
        }
        return (std::uint64_t{1} << 48) | (static_cast<std::uint64_t>(art) << 16) | job;
    }

    void start_more_locked() {
        while (next_ < plans_.size()) {
            const ArtworkPlan& plan = plans_[next_];
            const std::int64_t need = plan.source_bytes + plan.file_bytes;
            if (next_ > writing_ && reserved_ + need > LOOKAHEAD_MEMORY_BUDGET) {
                return;
            }
            reserved_ += need;
            start(next_++);
        }
    }

    void start(std::size_t i) {
        ArtworkWork& w = *works_[i];
        const std::size_t n = plans_[i].ratios.size();
        w.source_holders = static_cast<int>(n) + (run_.options.include_listing_preview ? 1 : 0) + 1;
        pool_->submit(rank(i, 0), [this, i] { decode_and_fan_out(i); });
        if (run_.options.include_size_guide) {
            pool_->submit(rank(i, n + 1), [this, i] { make_guide(i); });
        }
    }

    // The last holder of an artwork's source frees its pixels: libvips keeps no cache of
    // operations (initialize_engine), so nothing else holds them.
    void release_source(std::size_t i) {
        if (works_[i]->source_holders.fetch_sub(1) == 1) {
            const std::lock_guard lock(mutex_);
            reserved_ -= plans_[i].source_bytes;
            start_more_locked();
        }
    }

    // Decodes the source and hands it to the renders as soon as its first rows exist:
    // they read it through a gate that waits for the rows they need.
    void decode_and_fan_out(std::size_t i) {
        ArtworkWork& w = *works_[i];
        const ArtworkPlan& plan = plans_[i];
        const auto rows = std::make_shared<DecodedRows>();
        bool fanned_out = false;
        // A cancelled run stops the decoding at its next strip (a 117 MP JPEG takes
        // about 1.5 s to decode).
        const DecodeProgress progress = [&](const VImage& image, int done) {
            if (pool_->abort_flag()->load(std::memory_order_relaxed)) {
                throw std::runtime_error("export abandoned");
            }
            if (!fanned_out) {
                fanned_out = true;
                fan_out(i, gated(image, pool_->abort_flag(), rows));
            }
            rows->advance(done);
        };
        try {
            try {
                decode_image(plan.art->path, MAX_CANVAS_PIXELS, progress);
            } catch (const std::exception& e) {
                fail_naming("Could not read \"" + path_to_utf8(plan.art->path) + "\"", e);
            }
        } catch (...) {
            rows->fail();
            w.decoded.set_exception(std::current_exception());
            return;
        }
        w.decoded.set_value();
        release_source(i);
    }

    // Work of a job of rank `job_rank` split over the pool: the job's own thread and any
    // that are free, the helpers queued at the job's rank.
    ParallelFor on_pool(std::uint64_t job_rank) {
        return [this, job_rank](std::size_t count, const std::function<void(std::size_t)>& task) {
            pool_->parallel_for(job_rank, count, task);
        };
    }

    // Queues the renders of artwork `i` (and its card) on `source`.
    void fan_out(std::size_t i, VImage source) {
        const std::size_t n = plans_[i].ratios.size();
        for (std::size_t r = 0; r < n; ++r) {
            pool_->submit(rank(i, 1 + r), [this, i, r, source]() mutable {
                const ArtworkPlan& art = plans_[i];
                produce(
                    works_[i]->ratios[r], art.folder_name + "/" + art.ratios[r].file_name, run_.zip,
                    pool_->abort_flag(), on_pool(rank(i, 1 + r)),
                    [&] { return make_ratio(source, art.ratios[r], rank(i, 1 + r)); },
                    [&] {
                        source = VImage();
                        release_source(i);
                    });
            });
        }
        if (run_.options.include_listing_preview) {
            // The card goes loose or into the archive, never both.
            pool_->submit(rank(i, n + 2), [this, i, n, source]() mutable {
                const ArtworkPlan& art = plans_[i];
                produce(
                    works_[i]->card, art.folder_name + "/" + card_name(art), !run_.loose,
                    pool_->abort_flag(), on_pool(rank(i, n + 2)),
                    [&] { return make_card(source, art); },
                    [&] {
                        source = VImage();
                        release_source(i);
                    });
            });
        }
    }

    Bytes make_ratio(const VImage& source, const RatioPlan& ratio, std::uint64_t job_rank) {
        try {
            const VImage rendered =
                gated(render_ratio_image(source, ratio.target.px_w, ratio.target.px_h,
                                         ratio.framing, run_.matte_rgb, run_.png),
                      pool_->abort_flag());
            return encode_ratio(rendered, run_, on_pool(job_rank));
        } catch (const std::exception& e) {
            fail_naming("Could not make \"" + ratio.file_name + "\"", e);
        }
    }

    void make_guide(std::size_t i) {
        const ArtworkPlan& plan = plans_[i];
        ArtworkWork& w = *works_[i];
        const std::string stem = plan.base_title + std::string(GUIDE_TAIL);  // .png and .pdf
        Bytes png;
        Bytes pdf;
        try {
            try {
                VImage guide;
                {
                    const std::lock_guard lock(sheet_mutex());
                    guide = render_size_guide_image(plan.base_title, run_.ratio_keys,
                                                    run_.shop_name, run_.options.scale_preset);
                    pdf = encode_pdf_page(guide, GUIDE_PDF_DPI);
                }
                png = _encode_image_bytes(guide, "png", run_.options.jpg_quality);
            } catch (const std::exception& e) {
                fail_naming("Could not make \"" + stem + "\"", e);
            }
        } catch (...) {
            w.guide_png.fail(std::current_exception());
            w.guide_pdf.fail(std::current_exception());
            return;
        }
        const std::string arc_stem = plan.folder_name + "/" + stem;
        const ParallelFor parallel = on_pool(rank(i, plan.ratios.size() + 1));
        produce(w.guide_png, arc_stem + ".png", run_.zip, pool_->abort_flag(), parallel,
                [&] { return std::move(png); });
        produce(w.guide_pdf, arc_stem + ".pdf", run_.zip, pool_->abort_flag(), parallel,
                [&] { return std::move(pdf); });
    }

    Bytes make_card(const VImage& source, const ArtworkPlan& plan) const {
        try {
            VImage card;
            {
                const std::lock_guard lock(sheet_mutex());
                card = render_listing_preview_image(source, plan.base_title, run_.ratio_keys,
                                                    run_.shop_name, run_.options.scale_preset);
            }
            return _encode_image_bytes(card, "jpg", LISTING_JPEG_QUALITY);
        } catch (const std::exception& e) {
            fail_naming("Could not make \"" + card_name(plan) + "\"", e);
        }
    }

    const RunSettings& run_;
    const std::vector<ArtworkPlan>& plans_;
    std::vector<std::unique_ptr<ArtworkWork>> works_;
    std::mutex mutex_;
    std::size_t writing_ = 0;    // the artwork the writing thread is on
    std::size_t next_ = 0;       // the first artwork not started
    std::int64_t reserved_ = 0;  // estimated bytes of what is in flight
    std::optional<WorkPool> pool_;
};

}  // namespace

ExportResult export_packs(const std::vector<ArtworkItem>& artworks, const ExportOptions& options,
                          const ProgressFn& on_progress, const CancelFn& cancel_check) {
    RunSettings run(options);
    run.ratio_keys = first_occurrences(validate_export_options(artworks, options));
    run.matte_rgb = parse_hex_color(options.matte_color);
    // The sheets are drawn on the pool's threads, where no application object can be
    // made: make sure of it here, before anything exists on disk.
    if (options.include_size_guide || options.include_listing_preview) {
        ensure_gui_application();
    }
    const fs::path& out_root = options.output_dir;
    fs::create_directories(out_root);

    run.shop_name = strip_unicode_whitespace(options.shop_name);
    const int steps_per_art =
        static_cast<int>(run.ratio_keys.size()) + (options.include_size_guide ? 1 : 0) +
        (options.include_listing_preview ? 1 : 0) + (options.create_zip ? 1 : 0);
    const int total_steps = std::max(1, static_cast<int>(artworks.size()) * steps_per_art);
    run.max_zip_bytes = static_cast<std::int64_t>(options.max_zip_mb * 1024.0 * 1024.0);
    run.zip = options.create_zip;
    run.loose = options.keep_loose_files || !options.create_zip;
    run.png = options.output_format == "png";
    run.step_down = options.create_zip && !run.png && options.auto_step_quality;

    const std::vector<ArtworkPlan> plans = plan_artworks(artworks, run);
    // Without libvips' operation cache, which would hold every decoded source.
    initialize_engine();
    keep_large_blocks_returnable();
    const PipelineThreadShare thread_share(pool_threads());
    Producer producer(run, plans);

    ExportResult result;
    result.artworks_exported = static_cast<int>(artworks.size());
    int step_done = 0;

    // Asked at the start of every artwork, at every step's end and while waiting for the
    // pool: always on this thread.
    const CancelFn cancel_requested = [&] { return cancel_check && cancel_check(); };
    const auto tick = [&](const std::string& label) {
        ++step_done;
        if (cancel_requested()) {
            throw Cancelled("Export cancelled.");
        }
        if (on_progress) {
            on_progress(step_done, total_steps, label);
        }
    };

    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (cancel_requested()) {
            throw Cancelled("Export cancelled.");
        }
        const ArtworkPlan& plan = plans[i];
        producer.reach(i);
        ArtworkWork& work = producer.work(i);
        const fs::path art_dir = out_root / utf8_to_path(plan.folder_name);
        // The artwork's folder is made just before the first thing that the serial order
        // meets after making it (the decoded source, then the first print), so that a
        // cancel seen while waiting for either leaves no empty folder behind.
        bool folder_made = !run.loose;
        const auto make_folder = [&] {
            if (!folder_made) {
                fs::create_directories(art_dir);
                folder_made = true;
            }
        };

        // Files of the archive, in entry order; their compressed entries are collected
        // at the packing step.
        std::vector<FileSlot*> archived;
        // A step's files are all awaited before the first is written, so that a cancel
        // seen while waiting leaves none of them on disk.
        const auto take = [&](FileSlot& slot, const std::string& name, bool into_archive) {
            make_folder();
            const std::shared_ptr<const ZipEntry> file = slot.file();
            if (run.loose) {
                const fs::path target = art_dir / utf8_to_path(name);
                atomic_write_file(target, file->data);
                result.files_created.push_back(target);
            }
            if (into_archive) {
                archived.push_back(&slot);
            }
        };

        std::future<void> decoded = work.decoded.get_future();
        await_or_cancel(decoded, cancel_requested);
        try {
            decoded.get();
        } catch (...) {
            make_folder();  // a source that cannot be read fails after the folder exists
            throw;
        }

        for (std::size_t r = 0; r < plan.ratios.size(); ++r) {
            const RatioPlan& ratio = plan.ratios[r];
            if (ratio.dpi < LOW_DPI_BOUND) {
                result.warnings.push_back(
                    plan.base_title + " (" + std::string(ratio.preset->label) +
                    "): low source resolution (~" + std::to_string(ratio.dpi) + " DPI).");
            }
            work.ratios[r].await_file(cancel_requested);
            take(work.ratios[r], ratio.file_name, run.zip);
            tick("Rendered " + plan.base_title + " \u2014 " + std::string(ratio.preset->label));
        }

        if (options.include_size_guide) {
            const std::string guide = plan.base_title + std::string(GUIDE_TAIL);
            work.guide_png.await_file(cancel_requested);
            work.guide_pdf.await_file(cancel_requested);
            take(work.guide_png, guide + ".png", run.zip);
            take(work.guide_pdf, guide + ".pdf", run.zip);
            tick("Generated Size Guide for " + plan.base_title);
        }

        if (options.include_listing_preview) {
            // Loose or in the archive, never both.
            work.card.await_file(cancel_requested);
            take(work.card, card_name(plan), !run.loose);
            tick("Generated Listing Preview for " + plan.base_title);
        }

        if (options.create_zip) {
            std::vector<CompressedZipEntry> entries;
            for (FileSlot* slot : archived) {
                entries.push_back(*slot->entry(cancel_requested));
            }
            const std::vector<fs::path> archives = _pack_files_into_zips(
                entries, out_root / utf8_to_path(plan.folder_name + std::string(ARCHIVE_TAIL)),
                run.max_zip_bytes);
            entries.clear();
            result.zip_files_created.insert(result.zip_files_created.end(), archives.begin(),
                                            archives.end());
            for (const fs::path& archive : archives) {
                const auto size = static_cast<std::int64_t>(fs::file_size(archive));
                if (size > run.max_zip_bytes) {
                    result.warnings.push_back(
                        path_to_utf8(archive.filename()) + " is " +
                        format_decimal(static_cast<double>(size) / 1048576.0, 1) +
                        " MB, above your " + format_decimal(options.max_zip_mb, 1) +
                        " MB cap because a single image file exceeded that size.");
                }
            }
            tick("Packed ZIP for " + plan.base_title);
        }
        producer.finished(i);
    }
    return result;
}

}  // namespace vantoline_core
