#include "app/runtime_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/startup.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace fs = std::filesystem;

namespace {

constexpr char kDataFolderName[] = "Vantoline Studio";

#ifdef _WIN32
// Windows environment values are UTF-16; reading them wide keeps non-ASCII user
// names intact.
fs::path env_path(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value == nullptr ? fs::path() : fs::path(std::wstring(value));
}
#else
fs::path env_path(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? fs::path() : fs::path(std::string(value));
}
#endif

bool usable(const fs::path& p) {
    return !p.empty() && p.is_absolute();
}

}  // namespace

namespace runtime_paths_detail {

fs::path data_root_from(const DataRootInputs& inputs) {
    // LOCALAPPDATA is taken unchanged when it is an absolute path, whatever the
    // platform: it is the one documented way to move the data folder.
    if (usable(inputs.local_app_data)) {
        return inputs.local_app_data / kDataFolderName;
    }
    if (!inputs.home) {
        throw std::runtime_error("no home folder lookup");
    }
#ifdef _WIN32
    return inputs.home() / "AppData" / "Local" / kDataFolderName;
#else
    // Outside Windows the per-user data folder is the XDG one, not a Windows-style
    // AppData/Local under the home folder.
    if (usable(inputs.xdg_data_home)) {
        return inputs.xdg_data_home / kDataFolderName;
    }
    return inputs.home() / ".local" / "share" / kDataFolderName;
#endif
}

fs::path home_folder() {
#ifdef _WIN32
    if (fs::path profile = env_path(L"USERPROFILE"); usable(profile)) {
        return profile;
    }
    const fs::path drive = env_path(L"HOMEDRIVE");
    const fs::path rest = env_path(L"HOMEPATH");
    if (!drive.empty() && !rest.empty()) {
        if (fs::path joined = fs::path(drive.native() + rest.native()); usable(joined)) {
            return joined;
        }
    }
#else
    if (fs::path home = env_path("HOME"); usable(home)) {
        return home;
    }
    // Services and some launchers start programs without HOME; the password database
    // still knows the account's home folder.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        if (fs::path home(found->pw_dir); usable(home)) {
            return home;
        }
    }
#endif
    throw std::runtime_error("the home folder cannot be determined");
}

fs::path executable_folder() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            throw std::runtime_error("GetModuleFileNameW failed");
        }
        // A full buffer means the name was truncated: retry with a larger one.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::wstring resolved = fs::canonical(fs::path(buffer)).native();
    // Resolving links may hand back the "\\?\C:\..." long-path form; the style
    // sheet's url and Qt's file names want the plain drive form.
    if (resolved.size() > 6 && resolved.compare(0, 4, LR"(\\?\)") == 0 && resolved[5] == L':') {
        resolved.erase(0, 4);
    }
    return fs::path(resolved).parent_path();
#else
    // The kernel's link already names the real file (links resolved, absolute); the
    // canonical pass only tidies it and tolerates a since-deleted executable.
    return fs::weakly_canonical(fs::read_symlink("/proc/self/exe")).parent_path();
#endif
}

}  // namespace runtime_paths_detail

fs::path data_root() {
    runtime_paths_detail::DataRootInputs inputs;
#ifdef _WIN32
    inputs.local_app_data = env_path(L"LOCALAPPDATA");
#else
    inputs.local_app_data = env_path("LOCALAPPDATA");
    inputs.xdg_data_home = env_path("XDG_DATA_HOME");
#endif
    inputs.home = runtime_paths_detail::home_folder;
    return runtime_paths_detail::data_root_from(inputs);
}

namespace {

// The folders are computed while the modules load. An exception there would reach
// std::terminate (an abort, maybe a crash report); the program instead ends with
// status 1 and says nothing, as it has no console and keeps no log.
template <class Compute>
fs::path computed_or_exit(Compute compute) noexcept {
    try {
        return compute();
    } catch (...) {
        std::_Exit(1);
    }
}

// The process identity must be in place before anything else of ours runs; the
// folders below are the first values this program computes at load time, so the
// identity step comes right before them in this file's initialisation order.
[[maybe_unused]] const bool kIdentityApplied = (apply_app_user_model_id(), true);

}  // namespace

const fs::path RESOURCE_ROOT = computed_or_exit(runtime_paths_detail::executable_folder);
const fs::path DATA_ROOT = computed_or_exit(data_root);
