// Wall and CPU time of a piece of work, and the median of repeated runs, for the
// benchmark programs.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench_timing {

// CPU seconds (user + system) this process has used so far, over all its threads.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds on a steady clock from an arbitrary origin.
inline double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
};

// Runs `work` once and returns the seconds it took.
template <typename F>
Timing measure(F&& work) {
    const double w0 = wall_seconds();
    const double c0 = cpu_seconds();
    work();
    return {wall_seconds() - w0, cpu_seconds() - c0};
}

// The run with the median wall time (the upper one of an even count). `runs` must not
// be empty.
inline Timing median(std::vector<Timing> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Timing& a, const Timing& b) { return a.wall < b.wall; });
    return runs[runs.size() / 2];
}

}  // namespace bench_timing
