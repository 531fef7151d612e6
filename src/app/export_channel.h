// The only channel between the export worker thread and the window: an unbounded FIFO
// of messages whose put never blocks and whose take never waits, and a cancel flag.
// Both are shared (std::shared_ptr) by the window and the worker, so a worker that
// outlives the window never touches freed memory.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/presets.h"

// One message from the worker to the window. Fields a kind does not carry stay empty.
struct ExportMessage {
    enum class Kind { Progress, Done, Cancelled, Error };
    Kind kind = Kind::Progress;
    int done = 0;                         // Progress: steps finished so far
    int total = 0;                        // Progress: steps of the whole export
    std::string label;                    // Progress: the step just finished
    vantoline_core::ExportResult result;  // Done
    std::filesystem::path out_dir;        // Done: the options' output folder
    std::string err_text;                 // Error: the text shown to the user
};

class ExportQueue {
  public:
    // Appends a message; never blocks for long (one short lock).
    void put(ExportMessage message) {
        const std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(std::move(message));
    }
    // The oldest message, or nothing when the queue is empty; never waits for a put.
    std::optional<ExportMessage> try_take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (messages_.empty()) {
            return std::nullopt;
        }
        ExportMessage m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }
    bool empty() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::deque<ExportMessage> messages_;
};

// A flag that either thread may set, clear and test.
class CancelFlag {
  public:
    void set() { flag_.store(true, std::memory_order_release); }
    void clear() { flag_.store(false, std::memory_order_release); }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> flag_{false};
};
