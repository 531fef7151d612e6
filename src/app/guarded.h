// Runs a handler so that an error escaping it ends that handler's work silently: the
// window and its event loop go on, and no exception ever crosses Qt's event loop.
#pragma once

#include <exception>
#include <utility>

template <class F>
void run_guarded(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        // Nothing is logged: the program has no console and writes no log file.
    }
}
