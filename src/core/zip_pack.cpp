#include "core/zip_pack.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "core/parallel.h"

namespace vantoline_core {

namespace {

// Every archive entry is DEFLATE level 6; the data is compressed exactly once, by
// libdeflate into the entry's stash, and libzip copies that stream as it is into every
// archive that holds the entry.
constexpr int kDeflateLevel = 6;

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

std::string zip_single_name(std::string_view name) {
    return std::string(name) + ".zip";
}

std::string zip_part_name(std::string_view name, std::size_t i, std::size_t n) {
    return std::string(name) + "_Part" + std::to_string(i) + "of" + std::to_string(n) + ".zip";
}

std::string zip_probe_name(std::string_view name) {
    return "." + std::string(name) + ".probe.zip";
}

std::vector<std::string> zip_archive_names(std::string_view name, std::size_t entry_count) {
    std::vector<std::string> names = {zip_single_name(name), zip_probe_name(name)};
    for (std::size_t n = 2; n <= entry_count; ++n) {
        for (std::size_t i = 1; i <= n; ++i) {
            names.push_back(zip_part_name(name, i, n));
        }
    }
    return names;
}

// One entry's raw DEFLATE stream with what a ZIP header records about it.
struct CompressedZipEntry::Stash {
    std::string arcname;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::unique_ptr<std::uint8_t[]> deflated;
    std::size_t deflated_size = 0;
};

CompressedZipEntry::CompressedZipEntry(std::shared_ptr<const Stash> stash)
    : stash_(std::move(stash)) {}

const std::string& CompressedZipEntry::arcname() const {
    return stash_->arcname;
}

std::uint64_t CompressedZipEntry::size() const {
    return stash_->size;
}

namespace {

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A compressor carries its match finder's tables (about 650 KB at level 6), so each
// thread sets one up on first use and keeps it for its life instead of one per entry.
// Null when the allocation failed; the next call tries again.
libdeflate_compressor* thread_compressor() {
    thread_local CompressorPtr compressor;
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(kDeflateLevel));
    }
    return compressor.get();
}

// An entry is compressed in segments of this many bytes, each one libdeflate call of its
// own: the segments of a 15 MB print compress on as many threads as are free (one call
// takes about 0.3 s for it), and an abandoned run stops at the next segment. Segments do
// not refer back into the one before, which costs about 0.1 % of the compressed size of
// text-like data at this length and nothing measurable on a JPEG print. The split depends on the
// entry's length alone, so the archive's bytes do not depend on how many threads made them.
constexpr std::size_t kSegmentBytes = std::size_t{2} << 20;

// Room for one segment's stream in the entry's buffer: the worst case of any compressor
// (libdeflate's bound covers incompressible data with stored blocks inside the stream, so
// the entry stays DEFLATE even when that is a little larger than its data), plus the
// 5 bytes of the empty block that joins it to the next.
std::size_t segment_capacity(std::size_t size) {
    return libdeflate_deflate_compress_bound(nullptr, size) + 5;
}

// One segment's compressed length and the CRC-32 of its data.
struct Segment {
    std::size_t size = 0;
    std::uint32_t crc = 0;
};

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Where a complete raw DEFLATE stream's last block header starts and where its last
// block ends, in bits from the start of `data`; `expected_size` is its inflated length.
// libdeflate only writes whole streams, the last block marked final, so joining two means
// clearing that mark, and the streams tell where their blocks start only to a decoder:
// zlib's inflate stops at every block boundary when asked to (Z_BLOCK) and reports the
// bit position. The walk also proves that the stream inflates to exactly
// `expected_size` bytes. Throws std::runtime_error when it does not.
struct StreamBounds {
    std::uint64_t last_header_bit = 0;
    std::uint64_t end_bit = 0;
};
StreamBounds find_stream_bounds(const std::uint8_t* data, std::size_t size,
                                std::size_t expected_size) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        throw std::runtime_error("no memory to check the compressed data");
    }
    const std::unique_ptr<z_stream, InflateEnd> guard(&stream);
    // The inflated bytes are not wanted; zlib keeps its own window between calls.
    thread_local std::array<std::uint8_t, 64 * 1024> scratch;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    StreamBounds bounds;
    bool ended = false;
    for (;;) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        const int ret = inflate(&stream, Z_BLOCK);
        if (ret == Z_STREAM_END) {
            break;
        }
        if (ret != Z_OK) {
            throw std::runtime_error("compressed data does not inflate");
        }
        // Bit 128: stopped between blocks; the bit position is that of the bytes taken
        // less the bits left over in the last of them. Bit 64: the block just ended was
        // the final one.
        if ((stream.data_type & 128) != 0) {
            const std::uint64_t bit = std::uint64_t{stream.total_in} * 8 - (stream.data_type & 7);
            if ((stream.data_type & 64) != 0) {
                bounds.end_bit = bit;
                ended = true;
            } else {
                bounds.last_header_bit = bit;
            }
        }
    }
    if (!ended || stream.total_out != expected_size || (bounds.end_bit + 7) / 8 != size) {
        throw std::runtime_error("compressed data does not end where expected");
    }
    return bounds;
}

// Compresses data[0, size) into one complete DEFLATE stream at `out`, which has room for
// segment_capacity(size) bytes. Unless `final`, the stream is turned into one that ends
// with a non-final empty stored block, which leaves it byte-aligned: the next segment's
// stream then follows it directly, as a flushed deflate stream would continue.
Segment compress_segment(const std::uint8_t* data, std::size_t size, bool final,
                         std::uint8_t* out) {
    libdeflate_compressor* compressor = thread_compressor();
    if (compressor == nullptr) {
        throw std::runtime_error("out of memory");
    }
    Segment segment;
    segment.size =
        libdeflate_deflate_compress(compressor, data, size, out, segment_capacity(size) - 5);
    if (segment.size == 0) {
        throw std::runtime_error("compressed data exceeds its bound");
    }
    segment.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, data, size));
    if (final) {
        return segment;
    }
    const StreamBounds bounds = find_stream_bounds(out, segment.size, size);
    out[bounds.last_header_bit / 8] &=
        static_cast<std::uint8_t>(~(1U << (bounds.last_header_bit % 8)));
    // The empty stored block: three zero header bits (not final, type 0) right after the
    // last block, zeros to the byte boundary, then LEN 0 and its complement.
    const unsigned used = static_cast<unsigned>(bounds.end_bit % 8);
    if (used != 0) {
        out[segment.size - 1] &= static_cast<std::uint8_t>((1U << used) - 1);
    }
    if (used == 0 || used > 5) {
        out[segment.size++] = 0x00;
    }
    for (const std::uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) {
        out[segment.size++] = byte;
    }
    return segment;
}

}  // namespace

CompressedZipEntry compress_zip_entry(const ZipEntry& entry, const std::atomic<bool>* abandon,
                                      const ParallelFor& parallel) {
    const auto failed = [&entry](const std::string& why) {
        return std::runtime_error("Could not compress " + entry.arcname + ": " + why);
    };
    const std::size_t in_size = entry.data.size();
    const std::size_t count =
        std::max<std::size_t>(1, (in_size + kSegmentBytes - 1) / kSegmentBytes);
    const auto length_of = [&](std::size_t i) {
        return std::min(kSegmentBytes, in_size - i * kSegmentBytes);
    };
    // The segments are compressed into slots of one buffer and then moved together: a
    // buffer per segment would be mapped, faulted in and unmapped again for every 2 MiB.
    // Pages of a slot that its stream does not reach are never touched.
    std::vector<std::size_t> slot(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i) {
        slot[i + 1] = slot[i] + segment_capacity(length_of(i));
    }
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(slot[count]);
    advise_huge_pages(buffer.get(), slot[count]);
    std::vector<Segment> segments(count);
    try {
        run_tasks(parallel, count, [&](std::size_t i) {
            if (abandon != nullptr && abandon->load()) {
                throw std::runtime_error("abandoned");
            }
            segments[i] = compress_segment(entry.data.data() + i * kSegmentBytes, length_of(i),
                                           i + 1 == count, buffer.get() + slot[i]);
        });
    } catch (const std::exception& e) {
        throw failed(e.what());
    }
    std::size_t total = segments[0].size;
    std::uint32_t crc = segments[0].crc;
    for (std::size_t i = 1; i < count; ++i) {
        std::memmove(buffer.get() + total, buffer.get() + slot[i], segments[i].size);
        total += segments[i].size;
        crc = static_cast<std::uint32_t>(
            crc32_combine(crc, segments[i].crc, static_cast<z_off_t>(length_of(i))));
    }
    auto stash = std::make_shared<CompressedZipEntry::Stash>();
    // Data that compresses well would otherwise hold on to a buffer sized for its
    // uncompressed length while it waits to be packed; moving it copies only the result.
    if (total < slot[count] / 8 * 7) {
        stash->deflated = std::make_unique_for_overwrite<std::uint8_t[]>(total);
        std::memcpy(stash->deflated.get(), buffer.get(), total);
    } else {
        stash->deflated = std::move(buffer);
    }
    stash->deflated_size = total;
    stash->crc = crc;
    stash->arcname = entry.arcname;
    stash->size = in_size;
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

// Base of the sources that libzip drives through a callback: holds the error libzip
// asks for, frees the object when libzip lets go of it and turns an exception escaping a
// command into an error return.
class CallbackSource {
  public:
    CallbackSource() { zip_error_init(&error_); }
    virtual ~CallbackSource() { zip_error_fini(&error_); }
    CallbackSource(const CallbackSource&) = delete;
    CallbackSource& operator=(const CallbackSource&) = delete;

    // A libzip source that owns `owned` from then on; null, with `error` set, when libzip
    // refuses (`owned` is then freed here).
    static SourcePtr create(std::unique_ptr<CallbackSource> owned, zip_error_t* error) {
        SourcePtr src(zip_source_function_create(&callback, owned.get(), error));
        if (src) {
            owned.release();  // freed through ZIP_SOURCE_FREE from here on
        }
        return src;
    }

  protected:
    // Every command but ZIP_SOURCE_ERROR and ZIP_SOURCE_FREE.
    virtual zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) = 0;

    zip_int64_t fail(int zip_code, int system_code) {
        zip_error_set(&error_, zip_code, system_code);
        return -1;
    }
    zip_error_t* error() { return &error_; }

  private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t len,
                                zip_source_cmd_t cmd) noexcept {
        auto* source = static_cast<CallbackSource*>(self);
        switch (cmd) {
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&source->error_, data, len);
            case ZIP_SOURCE_FREE:
                delete source;
                return 0;
            default:
                try {
                    return source->handle(data, len, cmd);
                } catch (...) {
                    return source->fail(ZIP_ER_MEMORY, 0);
                }
        }
    }

    zip_error_t error_;
};

// Where libzip writes one archive on disk. libzip's own file writer hands the kernel 4 KB
// at a time, which costs more than the copying of already-compressed data itself; this
// sink writes through a 1 MB buffer. The archive goes to a temporary file beside its
// final name and is renamed into place only once complete; a failed or abandoned write
// removes the temporary file and leaves any earlier file of that name untouched.
class ArchiveFileSink final : public CallbackSource {
  public:
    explicit ArchiveFileSink(std::filesystem::path target) : target_(std::move(target)) {}
    ~ArchiveFileSink() override { discard_temp(); }

  private:
    static constexpr std::size_t kBufferBytes = 1 << 20;

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) override {
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_WRITABLE |
                       zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
            case ZIP_SOURCE_ACCEPT_EMPTY:
                return 0;
            case ZIP_SOURCE_STAT:
                // Every archive is written from scratch: report "no such file", the way
                // libzip's own file source tells zip_open that there is nothing to read.
                return fail(ZIP_ER_READ, ENOENT);
            case ZIP_SOURCE_OPEN:
            case ZIP_SOURCE_READ:
            case ZIP_SOURCE_SEEK:
            case ZIP_SOURCE_TELL:
                return fail(ZIP_ER_OPNOTSUPP, 0);
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_BEGIN_WRITE:
                return begin_write();
            case ZIP_SOURCE_WRITE:
                if (len > 0 && std::fwrite(data, 1, len, file_) != len) {
                    return fail(ZIP_ER_WRITE, errno);
                }
                return static_cast<zip_int64_t>(len);
            case ZIP_SOURCE_SEEK_WRITE: {
                const auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, error());
                if (args == nullptr) {
                    return -1;
                }
                if (seek(file_, args->offset, args->whence) != 0) {
                    return fail(ZIP_ER_SEEK, errno);
                }
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE: {
                const std::int64_t at = tell(file_);
                return at < 0 ? fail(ZIP_ER_TELL, errno) : at;
            }
            case ZIP_SOURCE_COMMIT_WRITE:
                return commit_write();
            case ZIP_SOURCE_ROLLBACK_WRITE:
                discard_temp();
                return 0;
            case ZIP_SOURCE_REMOVE: {
                std::error_code ec;
                std::filesystem::remove(target_, ec);
                return ec ? fail(ZIP_ER_REMOVE, ec.value()) : 0;
            }
            default:
                return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    // 64-bit offsets: a single archive of many large PNGs may pass 2 GB.
    static int seek(std::FILE* f, std::int64_t offset, int whence) {
#ifdef _WIN32
        return _fseeki64(f, offset, whence);
#else
        return fseeko(f, static_cast<off_t>(offset), whence);
#endif
    }
    static std::int64_t tell(std::FILE* f) {
#ifdef _WIN32
        return _ftelli64(f);
#else
        return ftello(f);
#endif
    }

    zip_int64_t begin_write() {
        discard_temp();
        static std::atomic<unsigned> counter{0};
        static const unsigned salt = std::random_device{}();
        for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
            // Fits wherever the target's name does: a long name gives up its own end.
            const std::string suffix =
                ".tmp" + std::to_string(salt) + "-" + std::to_string(counter++);
            temp_ =
                target_.parent_path() /
                utf8_to_path(fit_name_head(path_to_utf8(target_.filename()), name_units(suffix)) +
                             suffix);
#ifdef _WIN32
            file_ = _wfopen(temp_.c_str(), L"wbx");
#else
            file_ = std::fopen(temp_.c_str(), "wbx");
#endif
            if (file_ == nullptr && errno != EEXIST) {
                break;
            }
        }
        if (file_ == nullptr) {
            const int err = errno;
            temp_.clear();
            return fail(ZIP_ER_TMPOPEN, err);
        }
        buffer_ = std::make_unique<char[]>(kBufferBytes);
        std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
        return 0;
    }

    zip_int64_t commit_write() {
        const bool flushed = std::fflush(file_) == 0;
        const int flush_err = errno;
        const bool closed = std::fclose(file_) == 0;
        const int close_err = errno;
        file_ = nullptr;
        if (!flushed || !closed) {
            discard_temp();
            return fail(ZIP_ER_WRITE, !flushed ? flush_err : close_err);
        }
        std::error_code ec;
        std::filesystem::rename(temp_, target_, ec);
        if (ec) {
            discard_temp();
            return fail(ZIP_ER_RENAME, ec.value());
        }
        temp_.clear();
        return 0;
    }

    void discard_temp() {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
        if (!temp_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temp_, ignored);
            temp_.clear();
        }
    }

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
};

// Hands libzip one stashed entry as data that is already compressed: its stat reports
// DEFLATE with both sizes and the CRC, so libzip writes the stream into the archive as it
// is instead of compressing it. Only reads the stash, which outlives the archive.
class DeflatedSource final : public CallbackSource {
  public:
    explicit DeflatedSource(const CompressedZipEntry::Stash& stash) : stash_(stash) {}

  private:
    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) override {
        switch (cmd) {
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            case ZIP_SOURCE_OPEN:
                offset_ = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                const std::size_t n = static_cast<std::size_t>(
                    std::min<zip_uint64_t>(len, stash_.deflated_size - offset_));
                if (n > 0) {
                    std::memcpy(data, stash_.deflated.get() + offset_, n);
                    offset_ += n;
                }
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, error());
                if (st == nullptr) {
                    return -1;
                }
                st->size = stash_.size;
                st->comp_size = stash_.deflated_size;
                st->comp_method = ZIP_CM_DEFLATE;
                st->crc = stash_.crc;
                st->valid |=
                    ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
                return sizeof(zip_stat_t);
            }
            default:
                return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

    const CompressedZipEntry::Stash& stash_;
    std::size_t offset_ = 0;
};

// Writes the chunk's entries, in order, as a new archive at `target` (through the sink
// above, so `target` never holds a half-written archive). The compressed data is copied
// from the stashes as it is, not recompressed.
void write_zip(const std::filesystem::path& target, const StashList& stashes, Chunk chunk) {
    ZipError error;
    SourcePtr sink = CallbackSource::create(std::make_unique<ArchiveFileSink>(target), error.get());
    if (!sink) {
        fail("Could not create ZIP archive", target, error.text());
    }
    ZipPtr za(zip_open_from_source(sink.get(), ZIP_CREATE | ZIP_TRUNCATE, error.get()));
    if (!za) {
        fail("Could not create ZIP archive", target, error.text());
    }
    sink.release();  // owned by the archive from here on
    for (std::size_t i = chunk.begin; i < chunk.end; ++i) {
        const CompressedZipEntry::Stash& stash = *stashes[i];
        const auto failed_add = [&](const std::string& why) {
            fail("Could not add " + stash.arcname + " to ZIP archive", target, why);
        };
        SourcePtr src =
            CallbackSource::create(std::make_unique<DeflatedSource>(stash), error.get());
        if (!src) {
            failed_add(error.text());
        }
        const zip_int64_t index =
            zip_file_add(za.get(), stash.arcname.c_str(), src.get(), ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            failed_add(zip_strerror(za.get()));
        }
        src.release();  // owned by the archive from here on
        // The method the stream already has, so libzip copies rather than recompresses.
        if (zip_set_file_compression(za.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(kDeflateLevel)) != 0) {
            failed_add(zip_strerror(za.get()));
        }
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

    const std::filesystem::path single_path = sibling(zip_single_name(name));
    write_zip(single_path, stashes, Chunk{0, stashes.size()});
    if (stashes.size() == 1 || within_cap(measured_size(single_path), max_zip_bytes)) {
        return {single_path};
    }
    remove_file(single_path);

    // Only the probe measures real sizes; a chunk over the cap is halved, and the first
    // half is verified before the second so the parts keep the entry order.
    const std::filesystem::path probe_path = sibling(zip_probe_name(name));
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
    for (std::size_t i = 0; i < verified_chunks.size(); ++i) {
        parts.push_back(sibling(zip_part_name(name, i + 1, verified_chunks.size())));
        write_zip(parts.back(), stashes, verified_chunks[i]);
    }
    return parts;
}

// Compresses every entry once, the entries spread over up to one thread per core.
std::vector<CompressedZipEntry> compress_all(const std::vector<ZipEntry>& entries) {
    const std::size_t count = entries.size();
    std::vector<std::shared_ptr<CompressedZipEntry>> done(count);
    std::vector<std::exception_ptr> errors(count);
    // Every entry is tried, so the error raised is that of the first failing entry in
    // order, whichever thread met it first.
    const auto compress = [&](std::size_t i) {
        try {
            done[i] = std::make_shared<CompressedZipEntry>(compress_zip_entry(entries[i]));
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    if (!run_on_worker_threads(count, std::thread::hardware_concurrency(), compress)) {
        for (std::size_t i = 0; i < count; ++i) {
            compress(i);
        }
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
