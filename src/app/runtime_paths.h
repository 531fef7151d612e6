// The program's two folders: read-only resources beside the executable, and the
// per-user writable data folder. Both are computed once before main runs; nothing is
// created.
#pragma once

#include <filesystem>
#include <functional>

// The folder that holds the executable, absolute with links resolved (independent of
// the working folder).
extern const std::filesystem::path RESOURCE_ROOT;

// The per-user data folder (see data_root).
extern const std::filesystem::path DATA_ROOT;

// The per-user data folder: LOCALAPPDATA when set and absolute, otherwise the
// platform's per-user data folder, joined with "Vantoline Studio". Reads the
// environment only; creates nothing. Throws std::runtime_error when no home folder
// can be determined.
std::filesystem::path data_root();

namespace runtime_paths_detail {

// What data_root reads from the process, handed in explicitly so that every rule can be
// checked without touching the real environment.
struct DataRootInputs {
    std::filesystem::path local_app_data;  // LOCALAPPDATA; empty when unset or empty
    std::filesystem::path xdg_data_home;   // XDG_DATA_HOME; empty when unset (not on Windows)
    // The user's home folder; called only when LOCALAPPDATA is unusable. May throw.
    std::function<std::filesystem::path()> home;
};

// data_root's rules applied to `inputs`.
std::filesystem::path data_root_from(const DataRootInputs& inputs);

// The user's home folder, absolute. Throws std::runtime_error when it cannot be found.
std::filesystem::path home_folder();

// The folder of the running executable, absolute with links resolved, found from the
// operating system (never from the working folder or argv). Throws std::runtime_error.
std::filesystem::path executable_folder();

}  // namespace runtime_paths_detail
