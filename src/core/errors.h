// The engine's two error types. Neither derives from the other, so a handler for
// VantolineError lets a cancellation pass.
#pragma once

#include <stdexcept>
#include <string>

namespace vantoline_core {

// Domain error with user-facing message: the text is shown to the user unchanged.
class VantolineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised when an export is cancelled by the user.
class Cancelled : public std::runtime_error {
  public:
    explicit Cancelled(const std::string& message = "Export cancelled.")
        : std::runtime_error(message) {}
};

}  // namespace vantoline_core
