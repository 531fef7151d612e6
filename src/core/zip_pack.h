// Size-capped ZIP packing: named byte blobs into one archive, or numbered parts that
// each stay within a byte cap.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/parallel.h"
#include "core/util.h"

namespace vantoline_core {

struct ZipEntry {
    std::string arcname;  // "folder/file", UTF-8
    Bytes data;
};

// Writes `entries` into "{name}.zip" beside `zip_base_path` ({name} = its last
// component, dots included); when that archive is over `max_zip_bytes` and holds more
// than one entry, replaces it by "{name}_Part{i}of{n}.zip" parts that each stay within
// the cap (a single entry above the cap gets a part of its own). DEFLATE level 6: each
// entry is compressed once, the entries on parallel threads, and its compressed data is
// copied into every archive that holds it. Each archive is written under a temporary
// name beside its final one and renamed into place when complete. Existing files of the
// same names are replaced. Returns the archive paths in order (empty for no entries).
// Throws std::runtime_error naming the file on any failed write, close or delete.
std::vector<std::filesystem::path> _pack_files_into_zips(const std::vector<ZipEntry>& entries,
                                                         const std::filesystem::path& zip_base_path,
                                                         std::int64_t max_zip_bytes);

// The archive names of packing under the base name `name`, in its folder: the single
// archive "{name}.zip", part i of n "{name}_Part{i}of{n}.zip" and the splitter's
// scratch archive ".{name}.probe.zip".
std::string zip_single_name(std::string_view name);
std::string zip_part_name(std::string_view name, std::size_t i, std::size_t n);
std::string zip_probe_name(std::string_view name);

// Every name that packing `entry_count` entries under `name` may create: the single
// archive, the probe and the parts of every split into 2 to `entry_count` parts.
std::vector<std::string> zip_archive_names(std::string_view name, std::size_t entry_count);

// One entry whose data is already DEFLATE-compressed (level 6) in memory, with its CRC,
// so that it can be copied into the single, probe and part archives without compressing
// it again. Copies share the compressed data. Any number may be made on different
// threads at once, but one packing call at a time may use a given entry.
class CompressedZipEntry {
  public:
    // Name inside the archive, UTF-8.
    const std::string& arcname() const;
    // Length of the uncompressed data in bytes.
    std::uint64_t size() const;

    struct Stash;  // defined where the archives are written

  private:
    explicit CompressedZipEntry(std::shared_ptr<const Stash> stash);
    std::shared_ptr<const Stash> stash_;
    friend CompressedZipEntry compress_zip_entry(const ZipEntry& entry,
                                                 const std::atomic<bool>* abandon,
                                                 const ParallelFor& parallel);
    friend std::vector<std::filesystem::path> _pack_files_into_zips(
        const std::vector<CompressedZipEntry>& entries, const std::filesystem::path& zip_base_path,
        std::int64_t max_zip_bytes);
};

// Compresses one entry (DEFLATE level 6) into memory, ready for packing; `entry` is not
// needed afterwards. Safe to call from several threads at once. Large entries are
// compressed in 1 MiB segments joined into one stream, through `parallel` when given (in
// order on this thread otherwise); the result does not depend on which. When `abandon` is
// given, it is looked at before each segment. Throws std::runtime_error naming the entry
// when compression fails or is abandoned.
CompressedZipEntry compress_zip_entry(const ZipEntry& entry,
                                      const std::atomic<bool>* abandon = nullptr,
                                      const ParallelFor& parallel = {});

// The same packing as above for entries compressed beforehand (for instance in the
// background while later files are still being rendered).
std::vector<std::filesystem::path> _pack_files_into_zips(
    const std::vector<CompressedZipEntry>& entries, const std::filesystem::path& zip_base_path,
    std::int64_t max_zip_bytes);

}  // namespace vantoline_core
