#include "app/runtime_paths.h"

#include <cstdlib>
#include <stdexcept>

std::filesystem::path data_root() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) {
        throw std::runtime_error("no home folder");
    }
    return std::filesystem::path(home) / ".local" / "share" / "Vantoline Studio";
}

const std::filesystem::path RESOURCE_ROOT = std::filesystem::current_path();
const std::filesystem::path DATA_ROOT = data_root();
