/*
 * Checks the helper that spreads numbered tasks over worker threads. Its return value tells
 * whether it ran the tasks at all, and the tests cover both answers, a task that throws, and tasks
 * that use libvips. Shared counters are atomic or guarded by a mutex because tasks overlap.
 * Results are read once the call has returned or thrown.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <vips/vips8>

using namespace vantoline_core;

namespace {

// hardware_concurrency may return 0 when the count is unknown; the tests that need real threads
// are then skipped too.
bool machine_has_two_threads() {
    return std::thread::hardware_concurrency() >= 2;
}

}  // namespace

TEST(RunOnWorkerThreads, RunsEveryIndexOnceOnAtMostTheThreadsAllowed) {
    if (!machine_has_two_threads()) {
        GTEST_SKIP() << "needs two hardware threads";
    }
    constexpr std::size_t kCount = 200;
    // Sized once up front, since atomics can be neither copied nor moved and the vector could not
    // grow.
    std::vector<std::atomic<int>> runs(kCount);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    const bool ran = run_on_worker_threads(kCount, 3, [&](std::size_t i) {
        ++runs[i];
        // The counters are separate atomics and need no lock, but the set is one object that all
        // tasks change.
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_TRUE(ran);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i;
    }
    // Fewer than three is allowed, as a quick worker may take several tasks.
    EXPECT_LE(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "work stays off the caller";
}

// No hardware check is needed here: one task, or a limit below two, must give false on any
// machine, without a single call.
TEST(RunOnWorkerThreads, RunsNothingWhereFewerThanTwoThreadsWouldTakePart) {
    struct Case {
        std::size_t count;
        unsigned max_threads;
    };
    const Case cases[] = {{0, 8}, {1, 8}, {50, 1}, {50, 0}};
    for (const Case& c : cases) {
        std::atomic<int> calls{0};
        EXPECT_FALSE(run_on_worker_threads(c.count, c.max_threads, [&](std::size_t) { ++calls; }))
            << c.count << " tasks, " << c.max_threads << " threads";
        EXPECT_EQ(calls.load(), 0);
    }
}

TEST(RunOnWorkerThreads, RethrowsTheFirstErrorAfterEveryThreadHasEnded) {
    if (!machine_has_two_threads()) {
        GTEST_SKIP() << "needs two hardware threads";
    }
    std::atomic<int> running{0};
    std::atomic<int> after_end{0};
    auto task = [&](std::size_t i) {
        ++running;
        if (i == 5) {
            // The failing task takes itself off the count before it throws, so whatever remains
            // belongs to other tasks.
            --running;
            throw std::runtime_error("task 5 failed");
        }
        // The pause makes it likely that other tasks are in progress when task 5 fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
    };
    try {
        run_on_worker_threads(1000, 4, task);
        ADD_FAILURE() << "no error came back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 5 failed");
        // Read at once in the handler; a later read could miss tasks that had finished in the
        // meantime.
        after_end = running.load();
    }
    EXPECT_EQ(after_end.load(), 0) << "a task was still running when the error came back";
}

TEST(RunOnWorkerThreads, TasksMayCallTheImageLibrary) {
    if (!machine_has_two_threads()) {
        GTEST_SKIP() << "needs two hardware threads";
    }
    std::vector<double> means(16);
    run_on_worker_threads(means.size(), 4, [&](std::size_t i) {
        // A black image plus i averages i, and each task writes only its own element. Had nothing
        // run, the means would stay 0 and index 1 would fail.
        means[i] = vips::VImage::black(8, 8).linear(1.0, static_cast<double>(i)).avg();
    });
    for (std::size_t i = 0; i < means.size(); ++i) {
        EXPECT_DOUBLE_EQ(means[i], static_cast<double>(i));
    }
}
