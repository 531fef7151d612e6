/*
 * Runs a task once for each index below a count, on threads that live for one call or through a
 * runner the caller supplies. Pool threads draw indices from a shared counter, so a slow task does
 * not hold back the others. After a failure no new index is started, and the first exception is
 * rethrown on the calling thread.
 */
#include "core/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/engine.h"

namespace vantoline_core {

bool run_on_worker_threads(std::size_t count, unsigned max_threads,
                           const std::function<void(std::size_t)>& task) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const auto workers =
        static_cast<unsigned>(std::min<std::size_t>(count, std::min(hardware, max_threads)));
    // No task has run at this point, so false leaves all the work to the caller.
    if (workers < 2) {
        return false;
    }
    std::atomic<std::size_t> next{0};
    std::mutex error_mutex;
    std::exception_ptr first_error;
    auto work = [&] {
        const VipsThreadScope vips_thread;
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
                const std::lock_guard lock(error_mutex);
                if (!first_error) {
                    first_error = std::current_exception();
                }
                // Past the end: every thread stops at its next index.
                next = count;
            }
        }
    };
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    try {
        for (unsigned t = 0; t < workers; ++t) {
            pool.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // No more threads to be had: those already running share all the work.
    }
    // Read before clear() empties the pool; false means no thread could be started.
    const bool ran = !pool.empty();
    // The join must precede the read of first_error, which workers may still be writing.
    pool.clear();  // joins
    if (first_error) {
        std::rethrow_exception(first_error);
    }
    return ran;
}

void run_tasks(const ParallelFor& parallel, std::size_t count,
               const std::function<void(std::size_t)>& task) {
    if (parallel) {
        parallel(count, task);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        task(i);
    }
}

}  // namespace vantoline_core
