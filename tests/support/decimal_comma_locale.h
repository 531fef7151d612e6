// Test helper: a decimal-comma locale (German) for the C library and the C++ streams
// while it lives, the way a user's environment sets it; the previous locales return.
#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

class DecimalCommaLocale {
  public:
    DecimalCommaLocale() : saved_c_(std::setlocale(LC_ALL, nullptr)) {
        try {
            std::locale::global(std::locale("de_DE.UTF-8"));
            active_ = true;
        } catch (const std::runtime_error&) {
            active_ = false;
        }
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
    ~DecimalCommaLocale() {
        std::locale::global(saved_cpp_);
        std::setlocale(LC_ALL, saved_c_.c_str());
    }

    // False when the locale is not installed (scripts/install-deps.sh adds it).
    bool active() const { return active_; }

  private:
    std::string saved_c_;
    std::locale saved_cpp_;
    bool active_ = false;
};

// Skips the calling test, saying why, when the locale is missing.
#define REQUIRE_DECIMAL_COMMA_LOCALE(guard)                                          \
    do {                                                                             \
        if (!(guard).active()) {                                                     \
            GTEST_SKIP() << "no de_DE.UTF-8 locale installed (package locales-all)"; \
        }                                                                            \
    } while (false)
