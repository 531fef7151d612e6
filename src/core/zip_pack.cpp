#include "core/zip_pack.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace vantoline_core {

namespace {

// Every archive entry is DEFLATE level 6; the data is compressed exactly once, into the
// entry's stash, and copied from there into every archive that holds it.
constexpr zip_uint32_t kDeflateLevel = 6;

// The estimate rule of the splitter: per entry and per archive this many bytes of
// headers on top of the payload.
constexpr std::int64_t kEstimateOverhead = 512;

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct SourceFree {
    void operator()(zip_source_t* src) const { zip_source_free(src); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

class ZipError {
  public:
    ZipError() { zip_error_init(&error_); }
    ~ZipError() { zip_error_fini(&error_); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    zip_error_t* get() { return &error_; }
    std::string text() { return zip_error_strerror(&error_); }

  private:
    zip_error_t error_;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file,
                       const std::string& why) {
    throw std::runtime_error(what + " " + path_to_utf8(file) + ": " + why);
}

}  // namespace

// A read-only in-memory archive holding the one compressed entry at index 0.
struct CompressedZipEntry::Stash {
    std::string arcname;
    std::uint64_t size = 0;
    ZipPtr archive;
};

CompressedZipEntry::CompressedZipEntry(std::shared_ptr<const Stash> stash)
    : stash_(std::move(stash)) {}

const std::string& CompressedZipEntry::arcname() const {
    return stash_->arcname;
}

std::uint64_t CompressedZipEntry::size() const {
    return stash_->size;
}

CompressedZipEntry compress_zip_entry(const ZipEntry& entry) {
    const auto failed = [&entry](const std::string& why) {
        return std::runtime_error("Could not compress " + entry.arcname + ": " + why);
    };
    ZipError error;
    SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, error.get()));
    if (!buffer) {
        throw failed(error.text());
    }
    ZipPtr writer(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, error.get()));
    if (!writer) {
        throw failed(error.text());
    }
    // The writer now holds the buffer's reference; keep one of our own so the
    // compressed archive outlives the writer.
    zip_source_keep(buffer.get());

    SourcePtr data(zip_source_buffer(writer.get(), entry.data.data(), entry.data.size(), 0));
    if (!data) {
        throw failed(zip_strerror(writer.get()));
    }
    const zip_int64_t index =
        zip_file_add(writer.get(), entry.arcname.c_str(), data.get(), ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        throw failed(zip_strerror(writer.get()));
    }
    data.release();  // owned by the writer from here on
    if (zip_set_file_compression(writer.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kDeflateLevel) != 0 ||
        zip_close(writer.get()) != 0) {
        throw failed(zip_strerror(writer.get()));
    }
    writer.release();  // zip_close freed it

    ZipPtr reader(zip_open_from_source(buffer.get(), ZIP_RDONLY, error.get()));
    if (!reader) {
        throw failed(error.text());
    }
    buffer.release();  // owned by the reader from here on

    auto stash = std::make_shared<CompressedZipEntry::Stash>();
    stash->arcname = entry.arcname;
    stash->size = entry.data.size();
    stash->archive = std::move(reader);
    return CompressedZipEntry(std::move(stash));
}

namespace {

using StashList = std::vector<const CompressedZipEntry::Stash*>;

// Consecutive entries [begin, end) that are to become one archive.
struct Chunk {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t count() const { return end - begin; }
};

// Writes the chunk's entries, in order, as a new archive at `target`. libzip writes to a
// temporary file beside `target` and renames it into place when the archive is complete
// (removing it when the write fails), so `target` never holds a half-written archive.
// The compressed data is copied from the stashes as it is, not recompressed.
void write_zip(const std::filesystem::path& target, const StashList& stashes, Chunk chunk) {
    int code = 0;
    ZipPtr za(zip_open(path_to_utf8(target).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!za) {
        ZipError error;
        zip_error_init_with_code(error.get(), code);
        fail("Could not create ZIP archive", target, error.text());
    }
    for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
        const CompressedZipEntry::Stash& stash = *stashes[i];
        SourcePtr src(zip_source_zip(za.get(), stash.archive.get(), 0, 0, 0, -1));
        if (!src ||
            zip_file_add(za.get(), stash.arcname.c_str(), src.get(), ZIP_FL_ENC_UTF_8) < 0) {
            fail("Could not add " + stash.arcname + " to ZIP archive", target,
                 zip_strerror(za.get()));
        }
        src.release();  // owned by the archive from here on
    }
    if (zip_close(za.get()) != 0) {
        fail("Could not write ZIP archive", target, zip_strerror(za.get()));
    }
    za.release();  // zip_close freed it
}

std::uintmax_t measured_size(const std::filesystem::path& file) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        fail("Could not measure", file, ec.message());
    }
    return size;
}

// A missing file is no error; anything else that keeps the file is.
void remove_file(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) {
        fail("Could not delete", file, ec.message());
    }
}

bool within_cap(std::uintmax_t size, std::int64_t max_zip_bytes) {
    return max_zip_bytes >= 0 && size <= static_cast<std::uintmax_t>(max_zip_bytes);
}

std::vector<Chunk> estimate_chunks(const StashList& stashes, std::int64_t max_zip_bytes) {
    std::vector<Chunk> chunks;
    Chunk current;
    std::int64_t current_est = kEstimateOverhead;
    for (std::size_t i = 0; i < stashes.size(); ++i) {
        const std::int64_t entry_est = static_cast<std::int64_t>(stashes[i]->size) +
                                       static_cast<std::int64_t>(stashes[i]->arcname.size()) +
                                       kEstimateOverhead;
        if (current.count() > 0 && current_est + entry_est > max_zip_bytes) {
            chunks.push_back(current);
            current = Chunk{i, i + 1};
            current_est = kEstimateOverhead + entry_est;
        } else {
            current.end = i + 1;
            current_est += entry_est;
        }
    }
    if (current.count() > 0) {
        chunks.push_back(current);
    }
    return chunks;
}

std::vector<std::filesystem::path> pack_stashes(const StashList& stashes,
                                                const std::filesystem::path& zip_base_path,
                                                std::int64_t max_zip_bytes) {
    if (stashes.empty()) {
        return {};
    }
    const std::string name = path_to_utf8(zip_base_path.filename());
    if (name.empty()) {
        throw std::runtime_error("ZIP base path has no file name: " + path_to_utf8(zip_base_path));
    }
    // Names are built from the whole last component, so dots inside it stay part of it.
    const std::filesystem::path dir = zip_base_path.parent_path();
    const auto sibling = [&dir](const std::string& file_name) {
        return dir / utf8_to_path(file_name);
    };

    const std::filesystem::path single_path = sibling(name + ".zip");
    write_zip(single_path, stashes, Chunk{0, stashes.size()});
    if (stashes.size() == 1 || within_cap(measured_size(single_path), max_zip_bytes)) {
        return {single_path};
    }
    remove_file(single_path);

    // Only the probe measures real sizes; a chunk over the cap is halved, and the first
    // half is verified before the second so the parts keep the entry order.
    const std::filesystem::path probe_path = sibling("." + name + ".probe.zip");
    const std::vector<Chunk> raw_chunks = estimate_chunks(stashes, max_zip_bytes);
    std::deque<Chunk> queue(raw_chunks.begin(), raw_chunks.end());
    std::vector<Chunk> verified_chunks;
    while (!queue.empty()) {
        const Chunk chunk = queue.front();
        queue.pop_front();
        write_zip(probe_path, stashes, chunk);
        if (!within_cap(measured_size(probe_path), max_zip_bytes) && chunk.count() > 1) {
            const std::size_t mid = chunk.begin + chunk.count() / 2;
            queue.push_front(Chunk{mid, chunk.end});
            queue.push_front(Chunk{chunk.begin, mid});
        } else {
            verified_chunks.push_back(chunk);
        }
    }
    remove_file(probe_path);

    std::vector<std::filesystem::path> parts;
    const std::string n = std::to_string(verified_chunks.size());
    for (std::size_t i = 0; i < verified_chunks.size(); ++i) {
        parts.push_back(sibling(name + "_Part" + std::to_string(i + 1) + "of" + n + ".zip"));
        write_zip(parts.back(), stashes, verified_chunks[i]);
    }
    return parts;
}

// Compresses every entry once, the entries spread over up to one thread per core.
std::vector<CompressedZipEntry> compress_all(const std::vector<ZipEntry>& entries) {
    const std::size_t count = entries.size();
    std::vector<std::shared_ptr<CompressedZipEntry>> done(count);
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                done[i] = std::make_shared<CompressedZipEntry>(compress_zip_entry(entries[i]));
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    {
        const std::size_t threads =
            std::min<std::size_t>(count, std::max(1U, std::thread::hardware_concurrency()));
        std::vector<std::jthread> pool;
        for (std::size_t t = 1; t < threads; ++t) {
            pool.emplace_back(work);
        }
        work();
    }
    std::vector<CompressedZipEntry> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (errors[i]) {
            std::rethrow_exception(errors[i]);
        }
        out.push_back(*done[i]);
    }
    return out;
}

}  // namespace

std::vector<std::filesystem::path> _pack_files_into_zips(
    const std::vector<CompressedZipEntry>& entries, const std::filesystem::path& zip_base_path,
    std::int64_t max_zip_bytes) {
    StashList stashes;
    stashes.reserve(entries.size());
    for (const CompressedZipEntry& entry : entries) {
        stashes.push_back(entry.stash_.get());
    }
    return pack_stashes(stashes, zip_base_path, max_zip_bytes);
}

std::vector<std::filesystem::path> _pack_files_into_zips(const std::vector<ZipEntry>& entries,
                                                         const std::filesystem::path& zip_base_path,
                                                         std::int64_t max_zip_bytes) {
    return _pack_files_into_zips(compress_all(entries), zip_base_path, max_zip_bytes);
}

}  // namespace vantoline_core
