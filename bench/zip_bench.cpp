// Packing six 15 MB JPEG entries under the 19.5 MB cap: our packer (each entry
// compressed once by libdeflate, in parallel, then copied into the single, probe and part
// archives) against the naive form in which libzip (zlib) compresses the same bytes again
// for every archive.
// Usage: bench_zip_bench [OUT_DIR] [RUNS]
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "core/engine.h"
#include "core/zip_pack.h"

#include "bench_timing.h"

namespace fs = std::filesystem;
using namespace vantoline_core;
using namespace bench_timing;

namespace {

// One entry is 15,728,640 bytes, so it fits under kCap alone, while two raw entries (31,457,280)
// do not. That gap is what forces the split into parts.
constexpr std::size_t kEntryBytes = 15 * 1024 * 1024;
constexpr std::int64_t kCap = 19.5 * 1024 * 1024;  // 20,447,232

// Real JPEG-coded data: noisy gradients at quality 94, cut to 15 MB each.
std::vector<ZipEntry> make_entries() {
    // The vector gets its final size before any thread starts and is not resized afterwards. Each
    // thread writes only its own slot, so no lock is needed.
    std::vector<ZipEntry> entries(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        threads.emplace_back([&entries, i] {
            // Declared first, so it is destroyed after every image made in this lambda.
            VipsThreadScope scope;
            const int w = 4800;
            const int h = 6400;
            const vips::VImage xy = vips::VImage::xyz(w, h);
            // Three bands: a horizontal ramp, a vertical ramp and a diagonal one. The diagonal
            // reaches about 296 in the far corner ((4799 + 6399) * 127 / 4800), and the cast to
            // UCHAR below clips it to 255.
            const vips::VImage base = (xy[0] * (255.0 / w))
                                          .bandjoin(xy[1] * (255.0 / h))
                                          .bandjoin((xy[0] + xy[1]) * (127.0 / w));
            // The index is the seed, so the six entries differ from each other but repeat from one
            // program run to the next. The single noise band is added to all three colour bands.
            const vips::VImage noise = vips::VImage::gaussnoise(
                w, h, vips::VImage::option()->set("sigma", 16.0)->set("seed", static_cast<int>(i)));
            const vips::VImage img =
                (base + noise)
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            Bytes jpg = _encode_image_bytes(img, "jpg", 94);
            if (jpg.size() < kEntryBytes) {
                throw std::runtime_error("test JPEG smaller than 15 MB");
            }
            // Cutting the tail leaves an incomplete JPEG, which is enough here because the bytes
            // are only packed and not decoded.
            jpg.resize(kEntryBytes);
            entries[i] = {"Bench Art/Bench Art " + std::to_string(i + 1) + ".jpg", std::move(jpg)};
        });
    }
    // The threads hold a reference to the local vector, so all of them must finish before it is
    // returned.
    for (auto& t : threads) {
        t.join();
    }
    return entries;
}

// ---- The naive form: every archive compresses its entries from the raw bytes. ----

void naive_write_zip(const fs::path& target, const std::vector<ZipEntry>& entries,
                     std::size_t begin, std::size_t end) {
    int code = 0;
    // ZIP_TRUNCATE discards an archive already at this path, which lets the caller reuse one probe
    // name for chunk after chunk.
    zip_t* za = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) {
        throw std::runtime_error("zip_open failed");
    }
    for (std::size_t i = begin; i < end; ++i) {
        // The final 0 leaves ownership of the buffer with the entry. libzip reads it only in
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* src =
            zip_source_buffer(za, entries[i].data.data(), entries[i].data.size(), 0);
        const zip_int64_t idx = zip_file_add(za, entries[i].arcname.c_str(), src, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
    }
    // The compression and the writing happen here, so this call carries nearly all of the cost. A
    // failed close leaves the handle open, and zip_discard then releases it.
    if (zip_close(za) != 0) {
        zip_discard(za);
        throw std::runtime_error("zip_close failed");
    }
}

std::vector<fs::path> naive_pack(const std::vector<ZipEntry>& entries, const fs::path& base,
                                 std::int64_t cap) {
    const fs::path dir = base.parent_path();
    const std::string name = base.filename().string();
    const fs::path single = dir / (name + ".zip");
    naive_write_zip(single, entries, 0, entries.size());
    // A lone entry is returned even above the cap, since it cannot be divided further.
    if (entries.size() == 1 || static_cast<std::int64_t>(fs::file_size(single)) <= cap) {
        return {single};
    }
    fs::remove(single);
    // A half-open range of entry indexes: {2, 5} means entries 2, 3 and 4.
    struct Chunk {
        std::size_t begin, end;
    };
    std::vector<Chunk> raw;
    Chunk cur{0, 0};
    std::int64_t est = 512;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The estimate takes the raw size, as if nothing shrank, plus the name and a 512-byte
        // allowance. For the first entry that is 15,728,640 + 25 + 512 = 15,729,177.
        const auto e =
            static_cast<std::int64_t>(entries[i].data.size() + entries[i].arcname.size()) + 512;
        // The first test stops an entry that is larger than the cap from pushing an empty chunk.
        // With the bench data a second entry would bring the estimate to about 31.4 million, so
        // every entry ends up in its own chunk.
        if (cur.end > cur.begin && est + e > cap) {
            raw.push_back(cur);
            cur = {i, i + 1};
            est = 512 + e;
        } else {
            cur.end = i + 1;
            est += e;
        }
    }
    if (cur.end > cur.begin) {
        raw.push_back(cur);
    }
    const fs::path probe = dir / ("." + name + ".probe.zip");
    std::deque<Chunk> queue(raw.begin(), raw.end());
    std::vector<Chunk> verified;
    while (!queue.empty()) {
        const Chunk c = queue.front();
        queue.pop_front();
        naive_write_zip(probe, entries, c.begin, c.end);
        if (static_cast<std::int64_t>(fs::file_size(probe)) > cap && c.end - c.begin > 1) {
            // The later half is pushed first so that the earlier half is taken next and the
            // entries keep their order. {0, 5} becomes {0, 2} and {2, 5}. Both halves are
            // non-empty and smaller, so the splitting ends.
            const std::size_t mid = c.begin + (c.end - c.begin) / 2;
            queue.push_front({mid, c.end});
            queue.push_front({c.begin, mid});
        } else {
            verified.push_back(c);
        }
    }
    fs::remove(probe);
    std::vector<fs::path> parts;
    for (std::size_t i = 0; i < verified.size(); ++i) {
        // The names carry the total count, so parts can be written only once every chunk is
        // verified. This compresses each entry again: with one probe per chunk, that makes three
        // passes per byte together with the single archive.
        parts.push_back(dir / (name + "_Part" + std::to_string(i + 1) + "of" +
                               std::to_string(verified.size()) + ".zip"));
        naive_write_zip(parts.back(), entries, verified[i].begin, verified[i].end);
    }
    return parts;
}

// ---- Measuring ----

std::vector<std::uintmax_t> sizes_of(const std::vector<fs::path>& paths) {
    std::vector<std::uintmax_t> out;
    for (const auto& p : paths) {
        out.push_back(fs::file_size(p));
    }
    return out;
}

}  // namespace

// Each run times the same entries through five routes, the archives of the last run are compared,
// and the medians are printed.
int main(int argc, char** argv) {
    initialize_engine(argv[0]);
    const fs::path out = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zip_bench";
    // atoi gives 0 for text that is not a number, which the max turns into one run.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::remove_all(out);
    fs::create_directories(out / "naive");
    fs::create_directories(out / "ours");
    fs::create_directories(out / "precompressed");

    const std::vector<ZipEntry> entries = make_entries();
    double total_mb = 0;
    for (const auto& e : entries) {
        total_mb += static_cast<double>(e.data.size()) / (1024.0 * 1024.0);
    }
    // hardware_concurrency may return 0 when the count is unknown.
    const unsigned hw = std::max(1U, std::thread::hardware_concurrency());
    std::printf(
        "%zu entries, %.1f MB of JPEG data, cap %lld bytes; %u hardware threads, the packer "
        "compresses on %zu, the naive form on 1\n",
        entries.size(), total_mb, static_cast<long long>(kCap), hw,
        std::min<std::size_t>(entries.size(), hw));

    std::vector<Timing> naive_runs, ours_runs, serial_compress_runs, assemble_runs, zlib_runs;
    std::vector<fs::path> naive_paths, our_paths, pre_paths;
    for (int r = 0; r < runs; ++r) {
        naive_runs.push_back(measure([&] {
            naive_paths = naive_pack(entries, out / "naive" / "Bench Art_Vantoline", kCap);
        }));
        // One thread: libzip's own (zlib) compression of every byte once.
        zlib_runs.push_back(measure(
            [&] { naive_write_zip(out / "naive" / "one pass.zip", entries, 0, entries.size()); }));
        ours_runs.push_back(measure([&] {
            our_paths = _pack_files_into_zips(entries, out / "ours" / "Bench Art_Vantoline", kCap);
        }));
        // One thread: every entry compressed once in a row, then only copying.
        std::vector<CompressedZipEntry> compressed;
        // The vector is declared inside the loop, so each run starts empty, and it outlives this
        // lambda because the copy-only measurement below reads it.
        serial_compress_runs.push_back(measure([&] {
            for (const auto& e : entries) {
                compressed.push_back(compress_zip_entry(e));
            }
        }));
        assemble_runs.push_back(measure([&] {
            pre_paths = _pack_files_into_zips(compressed,
                                              out / "precompressed" / "Bench Art_Vantoline", kCap);
        }));
    }

    // Both of our forms must match size for size. The naive form is compared by part count only,
    // because zlib and libdeflate produce different compressed sizes.
    if (sizes_of(our_paths) != sizes_of(pre_paths) || naive_paths.size() != our_paths.size()) {
        std::printf("MISMATCH: the archives differ between the forms\n");
        return 1;
    }
    const auto print_sizes = [](const char* label, const std::vector<fs::path>& paths) {
        std::printf("%s %zu parts of", label, paths.size());
        for (const auto s : sizes_of(paths)) {
            std::printf(" %ju", s);
        }
        std::printf(" bytes\n");
    };
    print_sizes("archives (ours, both forms):", our_paths);
    print_sizes("archives (naive, zlib):     ", naive_paths);

    const Timing naive = median(naive_runs);
    const Timing ours = median(ours_runs);
    const Timing serial = median(serial_compress_runs);
    const Timing assemble = median(assemble_runs);
    const Timing zlib = median(zlib_runs);
    std::printf("median of %d runs (wall / CPU seconds):\n", runs);
    std::printf("  naive (single + probes + parts, each compressing): %6.2f / %6.2f\n", naive.wall,
                naive.cpu);
    std::printf(
        "  ours, parallel compression + copying:             %6.2f / %6.2f  (%.1fx faster)\n",
        ours.wall, ours.cpu, naive.wall / ours.wall);
    std::printf("  one libdeflate pass over every byte, one thread:  %6.2f / %6.2f\n", serial.wall,
                serial.cpu);
    std::printf(
        "  one zlib pass (libzip) over every byte, one thread: %4.2f / %6.2f  (libdeflate "
        "%.1fx faster)\n",
        zlib.wall, zlib.cpu, zlib.cpu / serial.cpu);
    std::printf("  packing already-compressed entries (copy only):   %6.2f / %6.2f\n",
                assemble.wall, assemble.cpu);
    // These totals add the medians of two separate measurements; no single run is timed this way.
    std::printf(
        "  ours on one thread (pass + copy):                 %6.2f / %6.2f  (%.1fx faster)\n",
        serial.wall + assemble.wall, serial.cpu + assemble.cpu,
        naive.wall / (serial.wall + assemble.wall));
    // Dividing by one pass of the same compressor cancels out its speed, so the result
    // approximates how often each byte is compressed: close to 3 for the naive form when every
    // chunk passes its first probe.
    std::printf(
        "  DEFLATE passes per byte: naive %.2f, ours %.2f (CPU against one pass of its own "
        "compressor)\n",
        naive.cpu / zlib.cpu, ours.cpu / serial.cpu);
    // Removal comes last because print_sizes reads the sizes from the files on disk.
    fs::remove_all(out);
    return 0;
}
