// Where libvips' log messages go. libvips reports through GLib's log under the "VIPS"
// domain, whose default handler prints "VIPS-WARNING **: ..." lines to stderr; a
// desktop program has no console, so once routed its warnings reach only a collector
// that the reading code set up on the same thread, and are dropped everywhere else.
#pragma once

#include <string>
#include <vector>

namespace vantoline_core {

// Takes libvips' warnings, messages, info and debug lines away from stderr for the
// rest of the process (criticals and errors, which mean a programming fault, keep
// GLib's handling). Called by initialize_engine; safe to call again. Never throws.
void route_vips_messages();

// Collects, while it lives, the libvips warnings emitted on the constructing thread,
// line by line, each distinct line once; the innermost live collector of a thread takes them.
// Create it and destroy it on the same thread.
class VipsWarningCollector {
  public:
    VipsWarningCollector();
    VipsWarningCollector(const VipsWarningCollector&) = delete;
    VipsWarningCollector& operator=(const VipsWarningCollector&) = delete;
    ~VipsWarningCollector();

    // The lines collected so far, in the order they came.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Notes one warning text (the log handler's entry point). Never throws.
    void add(const char* text) noexcept;

  private:
    std::vector<std::string> warnings_;
    VipsWarningCollector* outer_ = nullptr;
};

}  // namespace vantoline_core
