// The program's two folders: read-only resources beside the executable, and the
// per-user writable data folder. Both are computed once before main runs; nothing is
// created.
#pragma once

#include <filesystem>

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
