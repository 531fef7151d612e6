// Process-wide set-up of the image library.
#pragma once

namespace vantoline_core {

// Starts libvips once per process (safe to call again), without its operation cache, and
// keeps its log messages off stderr (see vips_messages.h). `argv0` may be null.
// Throws std::runtime_error when the library cannot start.
void initialize_engine(const char* argv0 = nullptr);

// Releases libvips' per-thread state when a std::thread that used it ends. Create one
// at the top of every worker thread's body. Starts libvips when nothing has yet (its
// per-thread release crashes before that); never throws.
class VipsThreadScope {
  public:
    VipsThreadScope();
    VipsThreadScope(const VipsThreadScope&) = delete;
    VipsThreadScope& operator=(const VipsThreadScope&) = delete;
    ~VipsThreadScope();

  private:
    bool started_ = false;
};

}  // namespace vantoline_core
