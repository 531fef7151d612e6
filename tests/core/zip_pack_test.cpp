// Size-capped packing: the single archive, the estimate-and-probe split into parts, the
// archive names, replacement of earlier files and the failure paths. Incompressible data
// makes the archive sizes predictable from the payload.
#include "core/zip_pack.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantoline_core {
namespace {

namespace fs = std::filesystem;

Bytes random_bytes(std::size_t size, unsigned seed) {
    std::mt19937_64 gen(seed);
    Bytes out(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t v = gen();
        for (std::size_t k = 0; k < 8 && i + k < size; ++k) {
            out[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
    }
    return out;
}

std::vector<ZipEntry> random_entries(const std::vector<std::size_t>& sizes,
                                     const std::string& folder = "Art") {
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        entries.push_back({folder + "/file" + std::to_string(i) + ".jpg",
                           random_bytes(sizes[i], static_cast<unsigned>(100 + i))});
    }
    return entries;
}

// Text-like bytes that DEFLATE shrinks to about a third: words of a small vocabulary in
// a seeded order, so that every seed ends its Huffman blocks at other bit positions.
Bytes word_soup(std::size_t size, unsigned seed) {
    static const char* const words[] = {"print ",  "matte ", "border ", "ratio ", "gallery ",
                                        "canvas ", "A4 ",    "24x36 ",  "\n",     "Sun Circle "};
    std::mt19937 gen(seed);
    Bytes out;
    out.reserve(size + 16);
    while (out.size() < size) {
        for (const char* c = words[gen() % std::size(words)]; *c != 0; ++c) {
            out.push_back(static_cast<std::uint8_t>(*c));
        }
    }
    out.resize(size);
    return out;
}

// The raw DEFLATE stream of every entry of `file`, as stored.
std::vector<Bytes> stored_streams(const fs::path& file) {
    std::vector<Bytes> out;
    int code = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &code);
    EXPECT_NE(za, nullptr) << file;
    if (za == nullptr) {
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        Bytes data(st.comp_size);
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        EXPECT_NE(zf, nullptr);
        if (zf != nullptr) {
            EXPECT_EQ(zip_fread(zf, data.data(), data.size()),
                      static_cast<zip_int64_t>(data.size()));
            zip_fclose(zf);
        }
        out.push_back(std::move(data));
    }
    zip_discard(za);
    return out;
}

// The estimate the splitter works from: payload, UTF-8 name and 512 bytes per entry, plus
// 512 per archive.
std::int64_t estimate(const std::vector<ZipEntry>& entries, std::size_t begin, std::size_t end) {
    std::int64_t est = 512;
    for (std::size_t i = begin; i < end; ++i) {
        est += static_cast<std::int64_t>(entries[i].data.size() + entries[i].arcname.size()) + 512;
    }
    return est;
}

struct ReadEntry {
    std::string name;
    Bytes data;
    std::int32_t method = -1;
};

// Opens `file` with libzip and reads every entry back.
std::vector<ReadEntry> read_archive(const fs::path& file) {
    int code = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    EXPECT_NE(za, nullptr) << file << " does not open, libzip error " << code;
    if (za == nullptr) {
        return {};
    }
    std::vector<ReadEntry> out;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        ReadEntry e{st.name, Bytes(st.size), static_cast<std::int32_t>(st.comp_method)};
        zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(zf, nullptr);
        if (zf != nullptr) {
            EXPECT_EQ(zip_fread(zf, e.data.data(), e.data.size()),
                      static_cast<zip_int64_t>(e.data.size()));
            // libzip compares the CRC when the stream reaches its end: a read past the
            // data must report that end, not an error.
            std::uint8_t past_end = 0;
            EXPECT_EQ(zip_fread(zf, &past_end, 1), 0) << st.name << ": " << zip_file_strerror(zf);
            zip_fclose(zf);
        }
        out.push_back(std::move(e));
    }
    zip_discard(za);
    return out;
}

// Info-ZIP's unzip as a second, independent reader (it checks every CRC).
void expect_unzip_accepts(const fs::path& file) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) {
        return;
    }
    const std::string command = "unzip -tqq '" + file.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "unzip -t rejects " << file;
}

// Python's zipfile as a third reader: the entry names in order, every entry DEFLATE
// (method 8) and every CRC right (testzip reads each entry through).
void expect_python_zipfile_accepts(const fs::path& file, const std::vector<ZipEntry>& entries) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) {
        GTEST_SKIP() << "no " << python;
    }
    const std::string command = std::string(python) +
                                " -c 'import sys, zipfile\n"
                                "z = zipfile.ZipFile(sys.argv[1])\n"
                                "assert z.testzip() is None\n"
                                "for i in z.infolist(): print(i.compress_type, i.filename)' '" +
                                file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << "zipfile rejects " << file << ":\n" << out;
    std::string expected;
    for (const ZipEntry& e : entries) {
        expected += "8 " + e.arcname + "\n";
    }
    EXPECT_EQ(out, expected);
}

// The archive holds exactly entries [begin, end), in order, byte for byte, deflated.
void expect_holds(const fs::path& file, const std::vector<ZipEntry>& entries, std::size_t begin,
                  std::size_t end) {
    SCOPED_TRACE(file.filename().string());
    expect_unzip_accepts(file);
    const std::vector<ReadEntry> got = read_archive(file);
    ASSERT_EQ(got.size(), end - begin);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, entries[begin + i].arcname);
        EXPECT_EQ(got[i].method, ZIP_CM_DEFLATE);
        EXPECT_TRUE(got[i].data == entries[begin + i].data) << got[i].name << " differs";
    }
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class ZipPackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("vantoline_zip_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Size of the single archive these entries make (packed alone in a scratch folder).
    std::uintmax_t single_size(const std::vector<ZipEntry>& entries) {
        const fs::path scratch = dir_ / "scratch";
        fs::create_directories(scratch);
        const auto paths = _pack_files_into_zips(entries, scratch / "measure", INT64_MAX);
        const std::uintmax_t size = fs::file_size(paths.at(0));
        fs::remove_all(scratch);
        return size;
    }

    fs::path dir_;
};

TEST_F(ZipPackTest, NoEntriesWritesNothing) {
    EXPECT_TRUE(
        _pack_files_into_zips(std::vector<ZipEntry>{}, dir_ / "Empty_Vantoline", 1000).empty());
    EXPECT_TRUE(files_in(dir_).empty());
}

TEST_F(ZipPackTest, ThreeEntriesSplitTwoAndOneWithDottedName) {
    const auto entries = random_entries({8'000'000, 8'000'000, 8'000'000}, "St. Ives");
    const std::int64_t cap = 20'447'232;
    const auto paths = _pack_files_into_zips(entries, dir_ / "St. Ives_Vantoline", cap);

    ASSERT_EQ(paths.size(), 2U);
    EXPECT_EQ(paths[0], dir_ / "St. Ives_Vantoline_Part1of2.zip");
    EXPECT_EQ(paths[1], dir_ / "St. Ives_Vantoline_Part2of2.zip");
    expect_holds(paths[0], entries, 0, 2);
    expect_holds(paths[1], entries, 2, 3);
    for (const auto& p : paths) {
        EXPECT_LE(fs::file_size(p), static_cast<std::uintmax_t>(cap));
    }
    // Neither the rejected single archive nor the probe stays behind.
    EXPECT_EQ(files_in(dir_), (std::set<std::string>{"St. Ives_Vantoline_Part1of2.zip",
                                                     "St. Ives_Vantoline_Part2of2.zip"}));
}

TEST_F(ZipPackTest, DottedNameKeepsWholeComponentForSingleArchive) {
    const auto entries = random_entries({1000, 2000});
    const auto paths = _pack_files_into_zips(entries, dir_ / "St. Ives_Vantoline", 1'000'000);
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_EQ(paths[0], dir_ / "St. Ives_Vantoline.zip");
    expect_holds(paths[0], entries, 0, 2);
    EXPECT_EQ(files_in(dir_), std::set<std::string>{"St. Ives_Vantoline.zip"});
}

TEST_F(ZipPackTest, LoneEntryOverCapStaysOneArchiveAboveCap) {
    const auto entries = random_entries({300'000});
    const std::int64_t cap = 100'000;
    const auto paths = _pack_files_into_zips(entries, dir_ / "Big_Vantoline", cap);
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_EQ(paths[0], dir_ / "Big_Vantoline.zip");
    EXPECT_GT(fs::file_size(paths[0]), static_cast<std::uintmax_t>(cap));
    expect_holds(paths[0], entries, 0, 1);
    EXPECT_EQ(files_in(dir_), std::set<std::string>{"Big_Vantoline.zip"});
}

TEST_F(ZipPackTest, ArchiveExactlyAtCapStaysSingleAndOneByteLessSplits) {
    const auto entries = random_entries({200'000, 150'000, 120'000});
    const auto exact = static_cast<std::int64_t>(single_size(entries));

    struct Case {
        std::int64_t cap;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {exact, {"Cap_Vantoline.zip"}},
        {exact - 1,
         {"Cap_Vantoline_Part1of2.zip", "Cap_Vantoline_Part2of2.zip"}},  // estimate: 2 + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cap " + std::to_string(c.cap));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const auto paths = _pack_files_into_zips(entries, dir_ / "Cap_Vantoline", c.cap);
        std::vector<std::string> names;
        for (const auto& p : paths) {
            names.push_back(p.filename().string());
            EXPECT_LE(fs::file_size(p), static_cast<std::uintmax_t>(c.cap));
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(files_in(dir_), std::set<std::string>(c.names.begin(), c.names.end()));
    }
}

// Five entries that the estimate puts into one chunk but whose archive is over the cap:
// the chunk splits into the first two and the last three, verified in that order, ahead
// of the chunk that was waiting (the sixth entry), so the parts keep the entry order.
// The long folder name puts the real archive above the estimate whatever the
// compressor's overhead on incompressible data: each entry's name is stored twice (local
// and central header) but estimated once.
TEST_F(ZipPackTest, OverCapChunkOfFiveSplitsTwoThenThreeAheadOfWaitingChunk) {
    const auto entries = random_entries(
        {4'000'000, 4'000'000, 4'000'000, 4'000'000, 4'000'000, 3'000'000}, std::string(600, 'n'));
    const std::vector<ZipEntry> first_two(entries.begin(), entries.begin() + 2);
    const std::vector<ZipEntry> last_three(entries.begin() + 2, entries.begin() + 5);
    const std::vector<ZipEntry> five(entries.begin(), entries.begin() + 5);

    // The cap admits the estimate of five and both halves, but not the real five.
    const std::int64_t cap = std::max<std::int64_t>(
        {estimate(entries, 0, 5), static_cast<std::int64_t>(single_size(first_two)),
         static_cast<std::int64_t>(single_size(last_three))});
    ASSERT_LT(cap, static_cast<std::int64_t>(single_size(five)));
    ASSERT_GT(estimate(entries, 0, 6), cap);  // the sixth starts a chunk of its own

    const auto paths = _pack_files_into_zips(entries, dir_ / "Five_Vantoline", cap);
    ASSERT_EQ(paths.size(), 3U);
    EXPECT_EQ(paths[0].filename(), "Five_Vantoline_Part1of3.zip");
    EXPECT_EQ(paths[1].filename(), "Five_Vantoline_Part2of3.zip");
    EXPECT_EQ(paths[2].filename(), "Five_Vantoline_Part3of3.zip");
    expect_holds(paths[0], entries, 0, 2);
    expect_holds(paths[1], entries, 2, 5);
    expect_holds(paths[2], entries, 5, 6);
    EXPECT_EQ(files_in(dir_).count(".Five_Vantoline.probe.zip"), 0U);
}

TEST_F(ZipPackTest, ReplacesEarlierArchivesAndLeavesStalePartsOfAnotherCount) {
    const auto write_text = [](const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    write_text(dir_ / "Old_Vantoline.zip", "not an archive");
    write_text(dir_ / "Old_Vantoline_Part1of2.zip", "earlier part 1 of 2");
    write_text(dir_ / "Old_Vantoline_Part1of3.zip", "earlier part 1 of 3");

    // First the single archive replaces the earlier one.
    const auto small = random_entries({5000, 6000});
    auto paths = _pack_files_into_zips(small, dir_ / "Old_Vantoline", 1'000'000);
    ASSERT_EQ(paths.size(), 1U);
    expect_holds(paths[0], small, 0, 2);

    // Then a split: the single archive goes, Part1of2 is replaced, Part1of3 is not ours.
    const auto big = random_entries({600'000, 600'000});
    paths = _pack_files_into_zips(big, dir_ / "Old_Vantoline", 700'000);
    ASSERT_EQ(paths.size(), 2U);
    expect_holds(paths[0], big, 0, 1);
    expect_holds(paths[1], big, 1, 2);
    EXPECT_EQ(files_in(dir_),
              (std::set<std::string>{"Old_Vantoline_Part1of2.zip", "Old_Vantoline_Part2of2.zip",
                                     "Old_Vantoline_Part1of3.zip"}));
    std::ifstream stale(dir_ / "Old_Vantoline_Part1of3.zip");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stale), {}), "earlier part 1 of 3");
}

TEST_F(ZipPackTest, UnicodeNamesAndEmptyEntryReadBack) {
    const std::vector<ZipEntry> entries = {
        {"Café Étoile/Café Étoile 2x3.jpg", random_bytes(3000, 7)},
        {"Café Étoile/empty.txt", {}},
        {"Café Étoile/text.txt", Bytes(50'000, 'a')},  // compressible: really deflated
    };
    const auto paths = _pack_files_into_zips(entries, dir_ / "Café Étoile_Vantoline", 1'000'000);
    ASSERT_EQ(paths.size(), 1U);
    expect_holds(paths[0], entries, 0, 3);
    EXPECT_LT(fs::file_size(paths[0]), 10'000U);
}

// The entry kinds an export meets (empty, well compressible, incompressible, names
// beyond ASCII), each compressed once and stored as DEFLATE; readers other than libzip
// accept the archive.
TEST_F(ZipPackTest, IndependentReadersAcceptEveryEntryKind) {
    const std::vector<ZipEntry> entries = {
        {"Café Étoile/empty.txt", {}},
        {"Café Étoile/guide.pdf", Bytes(400'000, 'g')},
        {"Café Étoile/Café Étoile 2x3.jpg", random_bytes(300'000, 9)},
        {"Café Étoile/tiny.txt", Bytes{'a'}},
    };
    const auto paths = _pack_files_into_zips(entries, dir_ / "Readers_Vantoline", INT64_MAX);
    ASSERT_EQ(paths.size(), 1U);
    expect_holds(paths[0], entries, 0, entries.size());
    // Incompressible data costs only a few stored-block headers inside its DEFLATE stream.
    EXPECT_LT(fs::file_size(paths[0]), 300'000U + 4'000U);
    expect_python_zipfile_accepts(paths[0], entries);
}

TEST_F(ZipPackTest, PrecompressedEntriesPackLikeRawOnes) {
    const auto entries = random_entries({8'000'000, 8'000'000, 8'000'000});
    std::vector<CompressedZipEntry> compressed;
    for (const ZipEntry& e : entries) {
        compressed.push_back(compress_zip_entry(e));
    }
    EXPECT_EQ(compressed[1].arcname(), entries[1].arcname);
    EXPECT_EQ(compressed[1].size(), 8'000'000U);

    const auto paths = _pack_files_into_zips(compressed, dir_ / "Pre_Vantoline", 20'447'232);
    ASSERT_EQ(paths.size(), 2U);
    expect_holds(paths[0], entries, 0, 2);
    expect_holds(paths[1], entries, 2, 3);
    // The same entries may be packed again (the export may retry with another base).
    const auto again = _pack_files_into_zips(compressed, dir_ / "Again_Vantoline", INT64_MAX);
    ASSERT_EQ(again.size(), 1U);
    expect_holds(again[0], entries, 0, 3);
}

// A cancelled export starts no further compression: an abandoned entry is refused at
// once, before any of its data is read.
TEST_F(ZipPackTest, AbandonedCompressionIsRefusedBeforeItStarts) {
    const ZipEntry entry{"Art/big.png", random_bytes(32'000'000, 5)};
    const std::atomic<bool> abandon{true};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW((void)compress_zip_entry(entry, &abandon), std::runtime_error);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 0.1);  // compressing it takes about 0.4 s
}

// Entries above 2 MiB are compressed in segments that are joined into one stream; every
// reader must see one entry whatever the blocks at the joins look like: stored blocks
// (random data), Huffman blocks ending at any bit (text, several seeds), both in one
// segment, and sizes on either side of a segment's end.
TEST_F(ZipPackTest, SegmentedEntriesReadBackAsOneStream) {
    constexpr std::size_t segment = std::size_t{2} << 20;
    std::vector<ZipEntry> entries = {
        {"Art/random one over.jpg", random_bytes(segment + 1, 3)},
        {"Art/text exactly one.txt", word_soup(segment, 1)},
        {"Art/random three.png", random_bytes(3 * segment - 1, 4)},
    };
    for (unsigned seed = 10; seed < 18; ++seed) {
        entries.push_back({"Art/text " + std::to_string(seed) + ".pdf",
                           word_soup(2 * segment + 1000 * seed, seed)});
    }
    Bytes mixed = word_soup(segment + segment / 2, 30);
    const Bytes noise = random_bytes(segment, 31);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    entries.push_back({"Art/mixed.tif", std::move(mixed)});

    const auto paths = _pack_files_into_zips(entries, dir_ / "Segments_Vantoline", INT64_MAX);
    ASSERT_EQ(paths.size(), 1U);
    expect_holds(paths[0], entries, 0, entries.size());
    expect_python_zipfile_accepts(paths[0], entries);
    // The text still shrinks as a whole stream would.
    const std::vector<Bytes> streams = stored_streams(paths[0]);
    ASSERT_EQ(streams.size(), entries.size());
    EXPECT_LT(streams[3].size(), entries[3].data.size() / 2);
}

// The split depends on the entry alone: the stream is the same whether its segments are
// compressed one after the other or on several threads in any order.
TEST_F(ZipPackTest, SegmentsMakeTheSameStreamOnAnyNumberOfThreads) {
    const ZipEntry entry{"Art/poster.pdf", word_soup(9'000'000, 7)};
    const ParallelFor backwards_on_threads = [](std::size_t count,
                                                const std::function<void(std::size_t)>& task) {
        std::vector<std::thread> threads;
        for (std::size_t i = count; i-- > 0;) {
            threads.emplace_back([&task, i] { task(i); });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    };
    const std::vector<CompressedZipEntry> serial{compress_zip_entry(entry)};
    const std::vector<CompressedZipEntry> threaded{
        compress_zip_entry(entry, nullptr, backwards_on_threads)};
    const auto a = _pack_files_into_zips(serial, dir_ / "Serial_Vantoline", INT64_MAX);
    const auto b = _pack_files_into_zips(threaded, dir_ / "Threaded_Vantoline", INT64_MAX);
    expect_holds(b.at(0), {entry}, 0, 1);
    EXPECT_TRUE(stored_streams(a.at(0)) == stored_streams(b.at(0)));
}

// A cancel raised while a large entry is being compressed stops it at its next segment
// instead of after the whole entry.
TEST_F(ZipPackTest, AbandonStopsCompressionAtTheNextSegment) {
    const ZipEntry entry{"Art/big.png", random_bytes(12'000'000, 6)};
    std::atomic<bool> abandon{false};
    std::size_t finished = 0;
    const ParallelFor in_order = [&](std::size_t count,
                                     const std::function<void(std::size_t)>& task) {
        for (std::size_t i = 0; i < count; ++i) {
            task(i);
            ++finished;
            abandon = true;  // the user cancels while the first segment is compressed
        }
    };
    EXPECT_THROW((void)compress_zip_entry(entry, &abandon, in_order), std::runtime_error);
    EXPECT_EQ(finished, 1U);
}

// Failures that happen before or after the bytes are written: both must raise naming
// the archive and leave nothing new in the folder.
TEST_F(ZipPackTest, UnwritableTargetsRaiseNamingTheArchive) {
    fs::create_directories(dir_ / "Blocked_Vantoline.zip" / "inside");  // a folder in the way
    struct Case {
        fs::path base;
        fs::path named;
    };
    const Case cases[] = {
        {dir_ / "missing" / "Art_Vantoline", dir_ / "missing" / "Art_Vantoline.zip"},
        {dir_ / "Blocked_Vantoline", dir_ / "Blocked_Vantoline.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named.string());
        std::string message;
        try {
            _pack_files_into_zips(random_entries({100}), c.base, 1000);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.named.string()), std::string::npos) << "message: " << message;
        EXPECT_EQ(files_in(dir_), std::set<std::string>{"Blocked_Vantoline.zip"});
    }
}

TEST_F(ZipPackTest, DuplicateNamesRaiseInsteadOfDroppingAnEntry) {
    const std::vector<ZipEntry> entries = {{"Art/a.jpg", random_bytes(10, 1)},
                                           {"Art/a.jpg", random_bytes(10, 2)}};
    EXPECT_THROW(_pack_files_into_zips(entries, dir_ / "Dup_Vantoline", 1000), std::runtime_error);
}

// A write that fails half-way (here: the file size limit, as on a full disk) must raise,
// keep the earlier archive of that name intact and leave no temporary file behind.
TEST_F(ZipPackTest, FailedWriteKeepsEarlierArchiveAndLeavesNoTemporaryFile) {
    const fs::path target = dir_ / "Full_Vantoline.zip";
    std::ofstream(target, std::ios::binary) << "earlier archive";
    const auto entries = random_entries({400'000});
    std::vector<CompressedZipEntry> compressed{compress_zip_entry(entries[0])};

    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 100'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message;
    try {
        _pack_files_into_zips(compressed, dir_ / "Full_Vantoline", 1'000'000);
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_NE(message.find(target.string()), std::string::npos) << "message: " << message;
    EXPECT_EQ(files_in(dir_), std::set<std::string>{"Full_Vantoline.zip"});
    EXPECT_EQ(fs::file_size(target), std::string("earlier archive").size());
}

}  // namespace
}  // namespace vantoline_core
