// Size-capped ZIP packing: named byte blobs into one archive, or numbered parts that
// each stay within a byte cap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/util.h"

namespace vantoline_core {

struct ZipEntry {
    std::string arcname;  // "folder/file", UTF-8
    Bytes data;
};

// Writes `entries` into "{name}.zip" beside `zip_base_path` ({name} = its last
// component, dots included); when that archive is over `max_zip_bytes` and holds more
// than one entry, replaces it by "{name}_Part{i}of{n}.zip" parts that each stay within
// the cap (a single entry above the cap gets a part of its own). DEFLATE level 6.
// Returns the archive paths in order (empty for no entries). Throws std::runtime_error
// on any failed write, close or delete.
std::vector<std::filesystem::path> _pack_files_into_zips(const std::vector<ZipEntry>& entries,
                                                         const std::filesystem::path& zip_base_path,
                                                         std::int64_t max_zip_bytes);

}  // namespace vantoline_core
