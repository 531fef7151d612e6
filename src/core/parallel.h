// Spreading independent tasks (files to inspect, proxies to load, entries to compress)
// over a few worker threads.
#pragma once

#include <cstddef>
#include <functional>

namespace vantoline_core {

// Runs `task(i)` for every i in [0, count) on up to `max_threads` worker std::threads
// (never more than the machine's hardware threads or than `count`), each holding a
// VipsThreadScope; the indices are handed out one at a time in rising order. If the
// system refuses a thread, those already running share all the work. The first
// exception a task throws stops further indices being handed out and is rethrown once
// every thread has ended.
// Returns false, having run nothing, when fewer than two threads would take part (one
// task, one core, max_threads below 2, or no thread to be had): a single worker only
// adds its start-up cost, so the caller does that work on its own thread.
bool run_on_worker_threads(std::size_t count, unsigned max_threads,
                           const std::function<void(std::size_t)>& task);

// A way to run `task(i)` for every i in [0, count) that returns once all have run,
// possibly several at once on other threads, and rethrows the first exception a task
// threw. Code that can split its work takes one from its caller (the export lends its
// thread pool); an empty one means "one after the other on this thread".
using ParallelFor =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// Runs the tasks through `parallel`, or in order on this thread when it is empty.
void run_tasks(const ParallelFor& parallel, std::size_t count,
               const std::function<void(std::size_t)>& task);

}  // namespace vantoline_core
