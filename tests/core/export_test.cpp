// End-to-end exports of small generated artworks: the folder tree, names, archive
// contents, progress, warnings, cancellation and failures as a user sees them.
#include "core/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <vips/vips8>

#include "core/encoding.h"
#include "core/errors.h"
#include "core/image_io.h"
#include "core/rendering.h"
#include "core/sizing.h"
#include "core/util.h"
#include "support/decimal_comma_locale.h"
#include "support/image_fixtures.h"

using namespace vantoline_core;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAreArray;

namespace {

// Runs export_packs on small generated artworks and compares what a user would find with exact
// expectations: the folder tree, the returned paths and warnings, the archive entries and the
// progress calls. The fixture keeps sources and output in separate folders under one temporary
// root; a test makes an image, wraps it as an artwork, adjusts the small default options and
// exports. Progress records one callback call, so that whole sequences can be compared. Tests that
// export several times clear the output folder between runs, because the tree would otherwise
// still show files of the run before.
struct Progress {
    int done;
    int total;
    std::string label;
    bool operator==(const Progress&) const = default;
};

// GoogleTest finds this overload through the namespace of Progress, so it has to stay beside the
// struct. With it a failed comparison prints the step, total and label.
void PrintTo(const Progress& p, std::ostream* os) {
    *os << "(" << p.done << ", " << p.total << ", \"" << p.label << "\")";
}

class ExportTest : public ::testing::Test {
  protected:
    // The source folder is created here but the output folder is left missing on purpose: tests
    // can then tell whether the export made it, or made nothing at all.
    void SetUp() override {
        root_ = temp_.path();
        src_dir_ = root_ / "src";
        out_ = root_ / "out";
        fs::create_directories(src_dir_);
    }

    // A smooth colourful image (noise=false) or incompressible grain (noise=true);
    // four bands give a transparent left half.
    fs::path make_image(const std::string& name, int w, int h, int bands = 3, bool noise = false) {
        using vips::VImage;
        VImage rgb;
        if (noise) {
            // Wide noise folded into 0..255 is close to uniform, so nothing compresses
            // it; distinct seeds, or the three bands would be one cached image.
            const auto band = [&](int seed) {
                return VImage::gaussnoise(
                           w, h, VImage::option()->set("sigma", 10000.0)->set("seed", seed))
                           .abs() %
                       256;
            };
            rgb = band(1).bandjoin(band(2)).bandjoin(band(3));
        } else {
            // Red rises from left to right, green from top to bottom, and blue is their mean, so
            // the image is smooth and compresses well.
            const VImage xy = VImage::xyz(w, h);
            const VImage x = xy[0] * (255.0 / w);
            const VImage y = xy[1] * (255.0 / h);
            rgb = x.bandjoin(y).bandjoin((x + y) / 2);
        }
        rgb = rgb.cast(VIPS_FORMAT_UCHAR);
        if (bands == 4) {
            // Columns below w / 2 get alpha 0 and the others 255. For a width of 200 that makes
            // columns 0 to 99 fully transparent.
            const VImage alpha = (VImage::xyz(w, h)[0] < (w / 2)).ifthenelse(0, 255);
            rgb = rgb.bandjoin(alpha.cast(VIPS_FORMAT_UCHAR));
        }
        const fs::path path = src_dir_ / name;
        // The suffix of `name` chooses the file format, so a four-band image needs a name such as
        // "alpha.png" to keep its transparency.
        rgb.write_to_file(path.c_str());
        return path;
    }

    // Describes a file as a queued artwork. The size is read from the file, which must therefore
    // exist at this point; a test that needs a missing source deletes it afterwards. No framings
    // are set, so each ratio uses the default one.
    ArtworkItem artwork(const fs::path& path, const std::string& title) const {
        const ImageSize size = read_image_size(path);
        ArtworkItem art;
        art.path = path;
        art.title = title;
        art.width = size.width;
        art.height = size.height;
        return art;
    }

    // Small outputs: the native scale never enlarges beyond the source.
    ExportOptions small_options(std::vector<std::string> keys = {"11x14"}) const {
        // create_zip and keep_loose_files stay at their defaults, under which the export writes
        // both the loose files and an archive. Tests switch off the one they do without.
        ExportOptions o;
        o.ratio_keys = std::move(keys);
        o.output_dir = out_;
        o.scale_preset = "native";
        // The guide and the preview are off because each adds files and a progress step; tests
        // that count on them turn them on.
        o.include_size_guide = false;
        o.include_listing_preview = false;
        return o;
    }

    // Every folder (with a trailing "/") and file under `dir`, relative, sorted.
    static std::vector<std::string> tree(const fs::path& dir) {
        std::vector<std::string> out;
        // A missing folder counts as an empty tree. The directory iterator would throw, and tests
        // need to be able to state that nothing was written.
        if (!fs::exists(dir)) {
            return out;
        }
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::string rel = fs::relative(e.path(), dir).generic_string();
            out.push_back(e.is_directory() ? rel + "/" : rel);
        }
        // Directory iteration has no fixed order. The sort is by byte value, so "Sunset/" precedes
        // "Sunset_Vantoline.zip" and capitals precede small letters.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Makes paths relative to `base` but keeps their order, unlike tree, so that the order of
    // writing can be checked.
    static std::vector<std::string> names_of(const std::vector<fs::path>& paths,
                                             const fs::path& base) {
        std::vector<std::string> out;
        for (const auto& p : paths) {
            out.push_back(fs::relative(p, base).generic_string());
        }
        return out;
    }

    // The tree of an uncancelled run of `arts` as each step is reported: entry k after
    // step k, entry 0 before the first.
    std::vector<std::vector<std::string>> trees_at_steps(const std::vector<ArtworkItem>& arts,
                                                         const ExportOptions& o) const {
        std::vector<std::vector<std::string>> at_step{tree(out_)};
        (void)export_packs(arts, o,
                           [&](int, int, const std::string&) { at_step.push_back(tree(out_)); });
        return at_step;
    }

    // A fresh run of `arts` that `cancel`, given the steps reported so far, stops; it must
    // end with Cancelled. Returns the number of steps reported.
    std::size_t cancelled_run(const std::vector<ArtworkItem>& arts, const ExportOptions& o,
                              const std::function<bool(std::size_t)>& cancel) const {
        fs::remove_all(out_);
        std::size_t reported = 0;
        EXPECT_THROW((void)export_packs(
                         arts, o, [&](int, int, const std::string&) { ++reported; },
                         [&] { return cancel(reported); }),
                     Cancelled);
        return reported;
    }

    fixtures::TempDir temp_;
    fs::path root_;
    fs::path src_dir_;
    fs::path out_;
};

// Lists the entries by index, the order in which they lie in the archive, so tests can compare it
// with the order of writing.
std::vector<std::string> zip_entry_names(const fs::path& archive) {
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    // EXPECT is used because ASSERT needs a function returning void. The failure is recorded here,
    // and the null check below returns an empty list.
    EXPECT_NE(za, nullptr) << archive;
    std::vector<std::string> names;
    if (za == nullptr) {
        return names;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
    }
    // The archive was opened just for reading, so it is closed by discarding, which writes nothing
    // back.
    zip_discard(za);
    return names;
}

// Returns the unpacked bytes of one entry. An archive that cannot be opened fails the test here; a
// missing entry yields empty Bytes and shows up in the caller's comparison.
Bytes zip_entry_data(const fs::path& archive, const std::string& name) {
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr) << archive;
    Bytes data;
    zip_stat_t st;
    if (za != nullptr && zip_stat(za, name.c_str(), 0, &st) == 0) {
        zip_file_t* f = zip_fopen(za, name.c_str(), 0);
        // st.size is the uncompressed size, so the buffer holds the whole entry and a single read
        // must return exactly that many bytes. An error comes back as -1 and fails the comparison.
        data.resize(st.size);
        EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
    }
    if (za != nullptr) {
        zip_discard(za);
    }
    return data;
}

// Reads a whole file unchanged. One that cannot be opened gives empty Bytes. The extra parentheses
// around the first iterator keep the line from being parsed as a function declaration.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(ExportTest, CaseOnlyDifferentTitlesGetTheirOwnFoldersAndArchives) {
    // The two titles differ only in case and would share one folder on a file system that ignores
    // case. The second folder and archive therefore get " (2)", while the files inside keep the
    // plain title.
    const auto a = artwork(make_image("a.jpg", 220, 280), "Sunset");
    const auto b = artwork(make_image("b.jpg", 220, 280), "sunset");
    // 2x3 is placed before 11x14 because a sorted listing reverses them. The test can thus tell
    // key order in files_created from the alphabetical order of tree.
    ExportOptions o = small_options({"2x3", "11x14"});
    o.include_size_guide = true;
    o.include_listing_preview = true;

    const ExportResult r = export_packs({a, b}, o);

    EXPECT_EQ(r.artworks_exported, 2);
    EXPECT_THAT(
        tree(out_),
        ElementsAreArray<std::string>(
            {"Sunset/", "Sunset/Sunset - 11x14 Ratio (Native DPI).jpg",
             "Sunset/Sunset - 2x3 Ratio (Native DPI).jpg", "Sunset/Sunset - Listing Preview.jpg",
             "Sunset/Sunset - Print Size Guide.pdf", "Sunset/Sunset - Print Size Guide.png",
             "Sunset_Vantoline.zip", "sunset (2)/",
             "sunset (2)/sunset - 11x14 Ratio (Native DPI).jpg",
             "sunset (2)/sunset - 2x3 Ratio (Native DPI).jpg",
             "sunset (2)/sunset - Listing Preview.jpg", "sunset (2)/sunset - Print Size Guide.pdf",
             "sunset (2)/sunset - Print Size Guide.png", "sunset (2)_Vantoline.zip"}));
    // Write order: ratios in key order, guide image, guide PDF, then the loose card.
    EXPECT_THAT(
        names_of(r.files_created, out_),
        ElementsAre(
            "Sunset/Sunset - 2x3 Ratio (Native DPI).jpg",
            "Sunset/Sunset - 11x14 Ratio (Native DPI).jpg", "Sunset/Sunset - Print Size Guide.png",
            "Sunset/Sunset - Print Size Guide.pdf", "Sunset/Sunset - Listing Preview.jpg",
            "sunset (2)/sunset - 2x3 Ratio (Native DPI).jpg",
            "sunset (2)/sunset - 11x14 Ratio (Native DPI).jpg",
            "sunset (2)/sunset - Print Size Guide.png", "sunset (2)/sunset - Print Size Guide.pdf",
            "sunset (2)/sunset - Listing Preview.jpg"));
    // Archives are reported in a list of their own, one per artwork and in queue order.
    EXPECT_THAT(names_of(r.zip_files_created, out_),
                ElementsAre("Sunset_Vantoline.zip", "sunset (2)_Vantoline.zip"));
    // The card is loose, so the archive holds everything else, in write order.
    EXPECT_THAT(zip_entry_names(out_ / "sunset (2)_Vantoline.zip"),
                ElementsAre("sunset (2)/sunset - 2x3 Ratio (Native DPI).jpg",
                            "sunset (2)/sunset - 11x14 Ratio (Native DPI).jpg",
                            "sunset (2)/sunset - Print Size Guide.png",
                            "sunset (2)/sunset - Print Size Guide.pdf"));
    // Loose files and archive entries are the same bytes.
    EXPECT_EQ(
        zip_entry_data(out_ / "Sunset_Vantoline.zip", "Sunset/Sunset - 2x3 Ratio (Native DPI).jpg"),
        read_bytes(out_ / "Sunset/Sunset - 2x3 Ratio (Native DPI).jpg"));
}

TEST_F(ExportTest, FolderNamesAndBaseTitles) {
    const fs::path img = make_image("Quiet Harbour.jpg", 120, 150);
    // CON is a reserved device name on Windows. With an empty title the name would come from this
    // file, and the expected result is the neutral "Artwork".
    fs::copy_file(img, src_dir_ / "CON.jpg");
    // Just the last suffix is taken off, so "St. Ives.v2.jpg" yields "St. Ives.v2" with its inner
    // dots kept.
    fs::copy_file(img, src_dir_ / "St. Ives.v2.jpg");
    ExportOptions o = small_options();
    o.create_zip = false;

    // Counting ignores case, so "PRINT" is the third of its name. An empty title falls back to the
    // file name without suffix. In the last title the colon, the question mark and the outer
    // spaces are dropped.
    const ExportResult r = export_packs(
        {artwork(img, "Print"), artwork(img, "Print"), artwork(img, "PRINT"), artwork(img, ""),
         artwork(src_dir_ / "CON.jpg", ""), artwork(src_dir_ / "St. Ives.v2.jpg", ""),
         artwork(img, "Print (2)"), artwork(img, "  Dusk: at sea?  ")},
        o);

    // The counter belongs to the folder alone: the second "Print" lies in "Print (2)" but its file
    // is still called "Print - ...".
    EXPECT_THAT(names_of(r.files_created, out_),
                ElementsAre("Print/Print - 11x14 Ratio (Native DPI).jpg",
                            "Print (2)/Print - 11x14 Ratio (Native DPI).jpg",
                            "PRINT (3)/PRINT - 11x14 Ratio (Native DPI).jpg",
                            "Quiet Harbour/Quiet Harbour - 11x14 Ratio (Native DPI).jpg",
                            "Artwork/Artwork - 11x14 Ratio (Native DPI).jpg",
                            "St. Ives.v2/St. Ives.v2 - 11x14 Ratio (Native DPI).jpg",
                            // A title that collides with a counted name is counted on.
                            "Print (2) (2)/Print (2) - 11x14 Ratio (Native DPI).jpg",
                            "Dusk at sea/Dusk at sea - 11x14 Ratio (Native DPI).jpg"));
}

TEST_F(ExportTest, FolderAndArchiveNamesNeverCollide) {
    const fs::path img = make_image("a.jpg", 60, 80);
    // Two entries per archive, so the parts "1of2" and "2of2" are possible names too.
    const auto run = [&](const std::string& sub, bool zip, bool loose,
                         const std::vector<std::string>& titles) {
        ExportOptions o = small_options({"2x3", "11x14"});
        o.output_dir = out_ / sub;
        o.create_zip = zip;
        o.keep_loose_files = loose;
        std::vector<ArtworkItem> arts;
        for (const std::string& title : titles) {
            arts.push_back(artwork(img, title));
        }
        export_packs(arts, o);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(o.output_dir)) {
            names.push_back(path_to_utf8(e.path().filename()) + (e.is_directory() ? "/" : ""));
        }
        return names;
    };

    // A folder may not take the name of an earlier artwork's archive or part (in any
    // letter case), nor an archive the name of an earlier folder.
    EXPECT_THAT(run("both", true, true,
                    {"x", "X_Vantoline.zip", "x_Vantoline_Part2of2.zip", "y_Vantoline.zip", "y"}),
                UnorderedElementsAreArray<std::string>(
                    {"x/", "x_Vantoline.zip", "X_Vantoline.zip (2)/",
                     "X_Vantoline.zip (2)_Vantoline.zip", "x_Vantoline_Part2of2.zip (2)/",
                     "x_Vantoline_Part2of2.zip (2)_Vantoline.zip", "y_Vantoline.zip/",
                     "y_Vantoline.zip_Vantoline.zip", "y (2)/", "y (2)_Vantoline.zip"}));
    // Without loose files no folder is made, so only the archives count.
    EXPECT_THAT(run("zip-only", true, false, {"y_Vantoline.zip", "y"}),
                UnorderedElementsAreArray<std::string>(
                    {"y_Vantoline.zip_Vantoline.zip", "y_Vantoline.zip"}));
    EXPECT_THAT(run("loose-only", false, true, {"x", "x_Vantoline.zip"}),
                UnorderedElementsAreArray<std::string>({"x/", "x_Vantoline.zip/"}));
}

TEST_F(ExportTest, LongTitlesAreCutToFitEveryNameWithItsFixedEndsWhole) {
    std::string emoji;
    std::string cjk;
    for (int i = 0; i < 80; ++i) {
        emoji += "\U0001F33F";  // 4 bytes: 320 in all
        cjk += "\u5C71";        // 3 bytes: 240, and 271 with the longest file name end
    }
    // Three incompressible prints of about 2.2 MB each against a 5 MB cap: the archive
    // is split in two, so the part and probe names are made too.
    const fs::path img = make_image("grain.jpg", 1000, 1400, 3, true);
    ExportOptions o = small_options({"2x3", "11x14", "3x4"});
    o.jpg_quality = 98;
    o.max_zip_mb = 5.0;
    o.include_size_guide = true;
    o.include_listing_preview = true;
    const std::vector<std::string> titles = {emoji, cjk, cjk};

    const ExportResult r = export_packs(
        {artwork(img, titles[0]), artwork(img, titles[1]), artwork(img, titles[2])}, o);

    EXPECT_EQ(r.artworks_exported, 3);
    ASSERT_EQ(r.zip_files_created.size(), 6u) << ::testing::PrintToString(r.zip_files_created);
    std::size_t checked = 0;
    for (const auto& e : fs::recursive_directory_iterator(out_)) {
        EXPECT_LE(e.path().filename().native().size(), MAX_NAME_UNITS) << e.path();
        ++checked;
    }
    EXPECT_EQ(checked, 3u * (1 + 6) + 6u);  // folders with their files, and the parts
    for (const fs::path& archive : r.zip_files_created) {
        for (const std::string& entry : zip_entry_names(archive)) {
            const std::size_t slash = entry.find('/');
            EXPECT_LE(slash, MAX_NAME_UNITS) << entry;
            EXPECT_LE(entry.size() - slash - 1, MAX_NAME_UNITS) << entry;
        }
    }

    // Each title gives up just enough whole characters for its longest name, the print
    // of the longest tag; everything after the title stays as it would be.
    const std::string longest_tail = " - 11x14 Ratio (Native DPI).jpg";
    const std::vector<std::string> folders = {"", "", " (2)"};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const fs::path file = r.files_created.at(i * 6 + 1);
        const std::string name = path_to_utf8(file.filename());
        ASSERT_TRUE(name.ends_with(longest_tail)) << name;
        const std::string title = name.substr(0, name.size() - longest_tail.size());
        const std::size_t kept = utf8_length(title);
        EXPECT_EQ(title, utf8_prefix(titles[i], kept));
        EXPECT_LE(title.size() + longest_tail.size(), MAX_NAME_UNITS);
        EXPECT_GT(utf8_prefix(titles[i], kept + 1).size() + longest_tail.size(), MAX_NAME_UNITS);
        EXPECT_EQ(path_to_utf8(file.parent_path().filename()), title + folders[i]);
        EXPECT_EQ(path_to_utf8(r.zip_files_created.at(i * 2).filename()),
                  title + folders[i] + "_Vantoline_Part1of2.zip");
        EXPECT_EQ(path_to_utf8(r.files_created.at(i * 6 + 5).filename()),
                  title + " - Listing Preview.jpg");
    }
}

TEST_F(ExportTest, RepeatedRatioKeyIsExportedOnceAsIfGivenOnce) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    ExportOptions once = small_options({"2x3", "11x14"});
    once.keep_loose_files = false;  // the card goes into the archive as well
    once.include_size_guide = true;
    once.include_listing_preview = true;
    ExportOptions repeated = once;
    repeated.ratio_keys = {"2x3", "11x14", "2x3", "2x3", "11x14"};
    repeated.output_dir = root_ / "repeated";
    const auto run = [&](const ExportOptions& o) {
        std::vector<Progress> progress;
        const ExportResult r = export_packs({art}, o, [&](int d, int t, const std::string& l) {
            progress.push_back({d, t, l});
        });
        EXPECT_THAT(names_of(r.zip_files_created, o.output_dir),
                    ElementsAre("Sunset_Vantoline.zip"));
        return progress;
    };

    EXPECT_EQ(run(repeated), run(once));
    const fs::path archive = "Sunset_Vantoline.zip";
    const std::vector<std::string> entries = zip_entry_names(out_ / archive);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(zip_entry_names(repeated.output_dir / archive), entries);
    // The size guide and the listing card list each ratio once.
    for (const std::string& entry : entries) {
        EXPECT_EQ(zip_entry_data(repeated.output_dir / archive, entry),
                  zip_entry_data(out_ / archive, entry))
            << entry;
    }
}

TEST_F(ExportTest, RatioFileNamesAtEveryScale) {
    const auto art = artwork(make_image("a.jpg", 40, 50), "Sunset");
    struct Case {
        std::string scale;
        std::string key;
        std::string name;
    };
    // The full scale renders at print size, so only its smallest print is rendered; the
    // other presets are covered at the native scale.
    const Case cases[] = {
        {"native", "2x3", "Sunset - 2x3 Ratio (Native DPI).jpg"},
        {"native", "3x4", "Sunset - 3x4 Ratio (Native DPI).jpg"},
        {"native", "4x5", "Sunset - 4x5 Ratio (Native DPI).jpg"},
        {"native", "iso", "Sunset - ISO A-Series (Native DPI).jpg"},
        {"native", "1x1", "Sunset - 1x1 Square (Native DPI).jpg"},
        {"full", "11x14", "Sunset - 11x14 Ratio (11x14 in).jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale + " " + c.key);
        // Each case starts without an output folder, so a name from the previous case cannot
        // collide with the new one.
        fs::remove_all(out_);
        ExportOptions o = small_options({c.key});
        o.scale_preset = c.scale;
        o.create_zip = false;
        const ExportResult r = export_packs({art}, o);
        // Asserted rather than expected, because the lines below read the first element.
        ASSERT_EQ(r.files_created.size(), 1u);
        EXPECT_EQ(path_to_utf8(r.files_created[0].filename()), c.name);
        const ImageSize size = read_image_size(r.files_created[0]);
        if (c.scale != "native") {
            // The full scale is 300 pixels per inch: 11 * 300 = 3300 and 14 * 300 = 4200, although
            // the source measures just 40 x 50.
            EXPECT_EQ(size, (ImageSize{3300, 4200}));
        }
    }
}

TEST_F(ExportTest, ZipOffWritesEverythingLooseWithoutAnArchiveStep) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    ExportOptions o = small_options({"11x14", "1x1"});
    o.create_zip = false;
    o.keep_loose_files = false;  // ignored without archives
    o.max_zip_mb = 2.0;          // outside 5..50, not checked without archives
    o.include_size_guide = true;
    o.include_listing_preview = true;
    std::vector<Progress> progress;

    const ExportResult r = export_packs({art}, o, [&](int d, int t, const std::string& l) {
        progress.push_back({d, t, l});
    });

    EXPECT_THAT(
        names_of(r.files_created, out_),
        ElementsAre("Sunset/Sunset - 11x14 Ratio (Native DPI).jpg",
                    "Sunset/Sunset - 1x1 Square (Native DPI).jpg",
                    "Sunset/Sunset - Print Size Guide.png", "Sunset/Sunset - Print Size Guide.pdf",
                    "Sunset/Sunset - Listing Preview.jpg"));
    EXPECT_THAT(r.zip_files_created, IsEmpty());
    EXPECT_EQ(tree(out_).size(), 6u);  // the folder and its five files
    // Two ratios, one size guide and one preview make four steps. The guide's PNG and PDF count as
    // a single step, and no packing step is added without an archive.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back(), (Progress{4, 4, "Generated Listing Preview for Sunset"}));
}

TEST_F(ExportTest, ZipWithoutLooseFilesPutsTheCardInTheArchive) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    ExportOptions o = small_options({"1x1", "11x14"});
    o.keep_loose_files = false;
    o.include_size_guide = true;
    o.include_listing_preview = true;

    const ExportResult r = export_packs({art}, o);

    // files_created lists loose files alone. Here there are none, and the tree shows that no
    // artwork folder is left beside the archive either.
    EXPECT_THAT(r.files_created, IsEmpty());
    EXPECT_THAT(tree(out_), ElementsAre("Sunset_Vantoline.zip"));
    EXPECT_THAT(names_of(r.zip_files_created, out_), ElementsAre("Sunset_Vantoline.zip"));
    // Key order as selected, then guide image, guide PDF and card.
    EXPECT_THAT(
        zip_entry_names(out_ / "Sunset_Vantoline.zip"),
        ElementsAre("Sunset/Sunset - 1x1 Square (Native DPI).jpg",
                    "Sunset/Sunset - 11x14 Ratio (Native DPI).jpg",
                    "Sunset/Sunset - Print Size Guide.png", "Sunset/Sunset - Print Size Guide.pdf",
                    "Sunset/Sunset - Listing Preview.jpg"));
    const Bytes card =
        zip_entry_data(out_ / "Sunset_Vantoline.zip", "Sunset/Sunset - Listing Preview.jpg");
    // The size is asserted first, since an entry that is not found comes back as empty Bytes and
    // must not be indexed.
    ASSERT_GT(card.size(), 3u);
    EXPECT_EQ(card[0], 0xFF);
    EXPECT_EQ(card[1], 0xD8);  // a JPEG
}

TEST_F(ExportTest, ProgressRunsOverTheWholeExport) {
    const auto a = artwork(make_image("a.jpg", 120, 150), "Dawn");
    const auto b = artwork(make_image("b.jpg", 150, 120), "Dusk");
    ExportOptions o = small_options({"2x3", "4x5", "1x1"});
    o.include_size_guide = true;
    std::vector<Progress> progress;

    const ExportResult r = export_packs({a, b}, o, [&](int d, int t, const std::string& l) {
        progress.push_back({d, t, l});
    });

    // The total is fixed from the first call: per artwork three ratios, one guide and one archive,
    // times two, gives 10. The count runs on into the second artwork, and the labels show the
    // ratio's display name rather than its key.
    const std::vector<Progress> expected = {
        {1, 10, "Rendered Dawn \u2014 2:3 Ratio"},
        {2, 10, "Rendered Dawn \u2014 4:5 Ratio"},
        {3, 10, "Rendered Dawn \u2014 1:1 Square"},
        {4, 10, "Generated Size Guide for Dawn"},
        {5, 10, "Packed ZIP for Dawn"},
        {6, 10, "Rendered Dusk \u2014 2:3 Ratio"},
        {7, 10, "Rendered Dusk \u2014 4:5 Ratio"},
        {8, 10, "Rendered Dusk \u2014 1:1 Square"},
        {9, 10, "Generated Size Guide for Dusk"},
        {10, 10, "Packed ZIP for Dusk"},
    };
    EXPECT_THAT(progress, ElementsAreArray(expected));
    // Ten files match ten steps by coincidence: the guide is one step but two files, and the
    // archive is a step that is not listed here.
    EXPECT_EQ(r.files_created.size(), 10u);
}

TEST_F(ExportTest, LowResolutionWarningBelow150Dpi) {
    // In matte 25 % the picture spans 5.5 x 7 in of the 11x14 print, so the width sets
    // the estimate: 820 px give ~149 DPI and 825 px give 150.
    const auto low = artwork(make_image("low.jpg", 820, 1000), "Low");
    const auto ok = artwork(make_image("ok.jpg", 825, 1000), "Ok");
    ExportOptions o = small_options({"11x14"});
    o.create_zip = false;
    std::vector<ArtworkItem> arts = {low, ok};
    for (auto& a : arts) {
        // The last value is the matte in percent of the width on each side: 11 * (1 - 2 * 0.25)
        // leaves the 5.5 inches used above.
        a.framings["11x14"] = RatioFraming{"matte", 0.0, 0.0, 25};
    }

    const ExportResult r = export_packs(arts, o);

    // 820 / 5.5 is 149.09 and is reported as ~149, while 825 / 5.5 is exactly 150 and passes. The
    // limit itself thus raises no warning.
    EXPECT_THAT(r.warnings, ElementsAre("Low (11:14 Ratio): low source resolution (~149 DPI)."));
    EXPECT_EQ(r.files_created.size(), 2u);  // rendered all the same
}

TEST_F(ExportTest, OverCapArchiveIsWarnedAboutWithOneDecimal) {
    // An incompressible PNG print of about 6.2 MB: alone in its archive, above the cap.
    const auto art = artwork(make_image("grain.png", 1500, 1909, 3, true), "Sunset");
    ExportOptions o = small_options({"11x14"});
    o.output_format = "png";
    o.keep_loose_files = false;
    // 5.25 is exactly representable in binary, and the message is expected to show it as 5.2, the
    // tie going to the even digit. The value also lies inside the accepted range of 5 to 50.
    o.max_zip_mb = 5.25;

    const ExportResult r = export_packs({art}, o);

    ASSERT_THAT(names_of(r.zip_files_created, out_), ElementsAre("Sunset_Vantoline.zip"));
    // The low-resolution warning of the ratio arose first.
    ASSERT_EQ(r.warnings.size(), 2u) << ::testing::PrintToString(r.warnings);
    // The source has 1500 pixels for 11 inches, about 136 DPI, so the ratio warns before the
    // archive is packed.
    EXPECT_THAT(r.warnings[0], HasSubstr("low source resolution"));
    std::smatch m;
    const std::regex pattern(
        "Sunset_Vantoline\\.zip is (\\d+\\.\\d) MB, above your 5\\.2 MB cap because a "
        "single image file exceeded that size\\.");
    // The match is asserted because m[1] below is meaningful only after a successful one.
    ASSERT_TRUE(std::regex_match(r.warnings[1], m, pattern)) << r.warnings[1];
    // A megabyte here is 1024 * 1024 bytes, the same unit as the cap. The printed figure has one
    // decimal and so may differ from the true size by up to 0.05.
    const double mb = static_cast<double>(fs::file_size(out_ / "Sunset_Vantoline.zip")) / 1048576.0;
    EXPECT_NEAR(std::stod(m[1].str()), mb, 0.05);
    EXPECT_GT(mb, 5.25);
}

TEST_F(ExportTest, NumbersInWarningsAndFilesIgnoreADecimalCommaLocale) {
    const DecimalCommaLocale german;
    REQUIRE_DECIMAL_COMMA_LOCALE(german);
    // As in the over-cap test, and with the size guide, whose PDF page is 652.8 pt high.
    const auto art = artwork(make_image("grain.png", 1500, 1909, 3, true), "Sunset");
    ExportOptions o = small_options({"11x14"});
    o.output_format = "png";
    o.max_zip_mb = 5.25;
    o.include_size_guide = true;

    const ExportResult r = export_packs({art}, o);

    ASSERT_FALSE(r.warnings.empty());
    EXPECT_THAT(r.warnings.back(),
                MatchesRegex("Sunset_Vantoline_Part1of2\\.zip is [0-9]+\\.[0-9] MB, above your "
                             "5\\.2 MB cap because a single image file exceeded that size\\."));
    const Bytes pdf = read_bytes(out_ / "Sunset/Sunset - Print Size Guide.pdf");
    EXPECT_NE(std::string(pdf.begin(), pdf.end()).find("/MediaBox [0 0 864 652.8]"),
              std::string::npos);
}

TEST_F(ExportTest, JpegStepDownToFitTheCap) {
    // Grain keeps JPEG files large at every quality. Each case places the cap between
    // the sizes of two encodings of the very render the export makes.
    const auto art = artwork(make_image("grain.tif", 2000, 2545, 3, true), "Grain");
    // The target size and the render below have to follow the same path as the export, with
    // default framing and background. The test compares whole files, so any difference in the
    // pixels would break each case.
    const PrintSize size = compute_target_pixels(art, RATIO_BY_KEY.at("11x14"), "native");
    const vips::VImage rendered =
        render_ratio_image(decode_image(art.path), size.px_w, size.px_h, RatioFraming{}, Rgb{});
    // Reference encodings by quality. A case may name only the qualities encoded here, because
    // at[] would silently insert empty Bytes for another one.
    std::map<int, Bytes> at;
    for (const int q : {78, 80, 86, 88, 94}) {
        at[q] = _encode_image_bytes(rendered, "jpg", q);
    }
    // A cap that the `fits` encoding meets with the 2048-byte margin and `too_big` misses.
    const auto cap_between = [&](int fits, int too_big) {
        // The limit is halfway between the two sizes with the margin added back. For 6,000,000 and
        // 6,400,000 bytes the cap is 6,202,048; less 2048 that leaves 6,200,000, which admits the
        // first and rejects the second.
        return static_cast<double>((at[fits].size() + at[too_big].size()) / 2 + 2048) / 1048576.0;
    };
    // An export with archives accepts caps from 5 MB upwards. The pair 78 and 80 gives the lowest
    // cap used, so if it is high enough the others are too.
    ASSERT_GE(cap_between(78, 80), 5.0) << "the grain fixture is too small for the 5 MB cap";

    struct Case {
        int quality;
        double cap_mb;
        bool zip;
        bool auto_step;
        int expected_quality;
    };
    // The fourth case turns the stepping off and keeps quality 94 although its file exceeds the
    // cap. The fifth shows that the cap has no effect on loose files.
    const Case cases[] = {
        {94, cap_between(86, 88), true, true, 86},  // 90 is still too big, 86 fits
        // Levels at or above the chosen quality are passed over, lower ones still apply.
        {88, cap_between(86, 88), true, true, 86},
        {80, cap_between(78, 80), true, true, 78},
        {94, cap_between(86, 88), true, false, 94},
        {94, cap_between(86, 88), false, true, 94},  // no archive, no cap to fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.quality << " " << c.cap_mb);
        fs::remove_all(out_);
        ExportOptions o = small_options({"11x14"});
        o.jpg_quality = c.quality;
        o.create_zip = c.zip;
        o.auto_step_quality = c.auto_step;
        o.max_zip_mb = c.cap_mb;
        const ExportResult r = export_packs({art}, o);
        ASSERT_EQ(r.files_created.size(), 1u);
        // The quality used is identified by comparing the whole file with the reference encoding,
        // as the result does not report it.
        EXPECT_TRUE(read_bytes(r.files_created[0]) == at[c.expected_quality]);
    }
}

TEST_F(ExportTest, PngKeepsTransparencyOnlyInCropFraming) {
    auto art = artwork(make_image("alpha.png", 200, 250, 4), "Glass");
    // Only 1x1 gets a framing entry. 11x14 has none and falls back to the default crop, so one
    // export covers both behaviours.
    art.framings["1x1"] = RatioFraming{"matte", 0.0, 0.0, 8};
    ExportOptions o = small_options({"11x14", "1x1"});
    o.output_format = "png";
    o.create_zip = false;

    const ExportResult r = export_packs({art}, o);

    ASSERT_EQ(r.files_created.size(), 2u);
    EXPECT_EQ(path_to_utf8(r.files_created[0].filename()), "Glass - 11x14 Ratio (Native DPI).png");
    const vips::VImage crop = vips::VImage::new_from_file(r.files_created[0].c_str());
    // Four bands are asserted because the next lines read band 3, the alpha channel.
    ASSERT_EQ(crop.bands(), 4);
    EXPECT_EQ(crop[3].min(), 0.0);  // the transparent half survives
    EXPECT_EQ(crop[3].max(), 255.0);
    const vips::VImage matte = vips::VImage::new_from_file(r.files_created[1].c_str());
    // With a matte the transparent picture is laid on an opaque background, so no alpha band is
    // left to write.
    EXPECT_EQ(matte.bands(), 3);
}

// A Display-P3 artwork keeps its profile in the prints; the custom matte must still
// read as the chosen #C81E1E through that profile, in JPEG and in PNG.
TEST_F(ExportTest, MatteOfAWideGamutPrintReadsAsTheChosenColour) {
    const fs::path source = src_dir_ / "wide.png";
    fixtures::with_profile(fixtures::gradient(120, 150), fixtures::builtin_profile("p3"))
        .write_to_file(source.c_str());
    auto art = artwork(source, "Wide");
    art.framings["11x14"] = RatioFraming{"matte", 0.0, 0.0, 10};
    for (const char* format : {"jpg", "png"}) {
        SCOPED_TRACE(format);
        ExportOptions o = small_options();
        o.output_format = format;
        o.matte_color = "#C81E1E";
        o.create_zip = false;

        const ExportResult r = export_packs({art}, o);

        ASSERT_EQ(r.files_created.size(), 1u);
        const vips::VImage print = vips::VImage::new_from_file(r.files_created[0].c_str());
        ASSERT_NE(print.get_typeof(VIPS_META_ICC_NAME), 0u) << "the profile is kept";
        const std::vector<double> seen =
            print.extract_area(3, 3, 1, 1)
                .icc_transform("srgb", vips::VImage::option()->set("embedded", true))
                .getpoint(0, 0);
        EXPECT_NEAR(seen[0], 200, 2);
        EXPECT_NEAR(seen[1], 30, 2);
        EXPECT_NEAR(seen[2], 30, 2);
    }
}

TEST_F(ExportTest, SizeGuidePdfPageIsThePixelsAt150Dpi) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    ExportOptions o = small_options({"2x3", "11x14"});
    o.create_zip = false;
    o.include_size_guide = true;

    const ExportResult r = export_packs({art}, o);

    // The PNG and the PDF show the same guide, so the pixel size read here determines the page
    // size. An image 1500 pixels high, for example, needs a page of 1500 / 150 * 72 = 720 points.
    const ImageSize guide = read_image_size(out_ / "Sunset/Sunset - Print Size Guide.png");
    const Bytes pdf = read_bytes(out_ / "Sunset/Sunset - Print Size Guide.pdf");
    const std::string text(pdf.begin(), pdf.end());
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(text.rfind("%PDF", 0), 0u);
    std::smatch m;
    // The page box is searched for as plain text and has to start at 0 0, so the two captured
    // numbers are the width and height in points.
    ASSERT_TRUE(std::regex_search(
        text, m, std::regex("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]")));
    // 72 points per inch, the page being pixels / 150 inches.
    EXPECT_NEAR(std::stod(m[1].str()), guide.width / 150.0 * 72.0, 0.5);
    EXPECT_NEAR(std::stod(m[2].str()), guide.height / 150.0 * 72.0, 0.5);
}

TEST_F(ExportTest, CancelBeforeTheFirstArtworkLeavesOnlyTheOutputFolder) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    ExportOptions o = small_options();
    // Two missing levels below a missing parent show that the export creates the whole path, and
    // does so before it first asks about cancelling.
    o.output_dir = out_ / "nested" / "deeper";
    bool reported = false;

    try {
        (void)export_packs(
            {art}, o, [&](int, int, const std::string&) { reported = true; }, [] { return true; });
        FAIL() << "no Cancelled";
    } catch (const Cancelled& e) {
        // The text is compared exactly, so changing the wording of the cancellation message breaks
        // this test.
        EXPECT_STREQ(e.what(), "Export cancelled.");
    }
    // The artwork's own folder is absent: the first check comes before anything is created for the
    // artwork.
    EXPECT_THAT(tree(out_), ElementsAre("nested/", "nested/deeper/"));
    EXPECT_FALSE(reported);
}

TEST_F(ExportTest, CancelDuringTheFirstRatioKeepsItsFileOnly) {
    const auto a = artwork(make_image("a.jpg", 120, 150), "Sunset");
    const auto b = artwork(make_image("b.jpg", 120, 150), "Dusk");
    ExportOptions o = small_options({"2x3", "11x14", "1x1"});
    o.include_size_guide = true;
    bool reported = false;
    // The request arrives once the step's file is written, before the step ends.
    const fs::path first = out_ / "Sunset/Sunset - 2x3 Ratio (Native DPI).jpg";

    EXPECT_THROW((void)export_packs(
                     {a, b}, o, [&](int, int, const std::string&) { reported = true; },
                     [&] { return fs::exists(first); }),
                 Cancelled);

    EXPECT_FALSE(reported);
    EXPECT_THAT(tree(out_), ElementsAre("Sunset/", "Sunset/Sunset - 2x3 Ratio (Native DPI).jpg"));
}

// Whatever the export does ahead of time, a cancel leaves exactly what the serial order
// had written at the cancel point. A request that arrives once step k's files are
// written is seen at the end of step k and keeps them.
TEST_F(ExportTest, CancelAtEveryStepLeavesWhatTheStepsBeforeWrote) {
    const auto a = artwork(make_image("a.jpg", 120, 150), "Sunset");
    const auto b = artwork(make_image("b.png", 150, 120, 4), "Dusk");
    ExportOptions o = small_options({"2x3", "11x14"});
    o.include_size_guide = true;
    o.include_listing_preview = true;
    constexpr std::size_t steps = 5;  // per artwork
    const auto at_step = trees_at_steps({a, b}, o);
    ASSERT_EQ(at_step.size(), 2 * steps + 1);

    for (std::size_t k = 1; k <= 2 * steps; ++k) {
        SCOPED_TRACE(k);
        const std::size_t reported = cancelled_run(
            {a, b}, o, [&](std::size_t done) { return done == k - 1 && tree(out_) == at_step[k]; });
        EXPECT_EQ(reported, k - 1);
        EXPECT_EQ(tree(out_), at_step[k]);
    }
}

// A request that arrives after step k - 1 was reported is seen at once, while step k
// is still being made (a print, the card, the archives' entries, the next artwork's
// source), and keeps nothing of step k.
TEST_F(ExportTest, CancelBeforeAStepLeavesNothingOfIt) {
    const auto a = artwork(make_image("a.jpg", 120, 150), "Sunset");
    const auto b = artwork(make_image("b.png", 150, 120, 4), "Dusk");
    ExportOptions o = small_options({"2x3", "11x14"});
    o.include_listing_preview = true;
    constexpr std::size_t steps = 4;  // per artwork
    const auto at_step = trees_at_steps({a, b}, o);
    ASSERT_EQ(at_step.size(), 2 * steps + 1);

    for (std::size_t k = 2; k <= steps + 1; ++k) {
        SCOPED_TRACE(k);
        const std::size_t reported =
            cancelled_run({a, b}, o, [&](std::size_t done) { return done == k - 1; });
        EXPECT_EQ(reported, k - 1);
        EXPECT_EQ(tree(out_), at_step[k - 1]);
    }
}

// Full-scale PNG prints take seconds each to render and encode; a request made while
// they are under way stops them instead of waiting for the first step's end.
TEST_F(ExportTest, CancelDuringLongRendersReturnsWithinASecond) {
    using Clock = std::chrono::steady_clock;
    const auto art = artwork(make_image("a.png", 1200, 1800), "Sunset");
    ExportOptions o = small_options({"2x3", "1x1"});
    o.scale_preset = "full";  // 7200 x 10800 and 6000 x 6000
    o.output_format = "png";
    const Clock::time_point start = Clock::now();
    const Clock::time_point request = start + std::chrono::milliseconds(300);
    int reported = 0;

    EXPECT_THROW((void)export_packs(
                     {art}, o, [&](int, int, const std::string&) { ++reported; },
                     [&] { return Clock::now() >= request; }),
                 Cancelled);

    const double latency = std::chrono::duration<double>(Clock::now() - request).count();
    EXPECT_LT(latency, 1.5);  // the promise is one second; the rest is slack for a busy machine
    EXPECT_EQ(reported, 0);
    EXPECT_THAT(tree(out_), IsEmpty());
}

TEST_F(ExportTest, SourceDeletedAfterQueuingEndsTheRunAndKeepsEarlierWork) {
    const auto a = artwork(make_image("a.jpg", 120, 150), "First");
    const auto b = artwork(make_image("gone.jpg", 120, 150), "Second");
    const auto c = artwork(make_image("c.jpg", 120, 150), "Third");
    // The removal has to follow artwork(), which read the size from the file. The queue entry now
    // looks valid while its source is gone.
    fs::remove(b.path);
    ExportOptions o = small_options({"2x3", "11x14"});

    // The handlers for cancellation and validation errors come before the general one, so that
    // neither can be mistaken for the expected failure to read the source.
    try {
        (void)export_packs({a, b, c}, o);
        FAIL() << "no error";
    } catch (const Cancelled&) {
        FAIL() << "cancelled";
    } catch (const VantolineError&) {
        FAIL() << "not a validation error";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("gone.jpg"));
    }
    // The first artwork is complete with its archive. "Second/" exists but is empty, because the
    // folder is made before the source is read. The third was not begun.
    EXPECT_THAT(tree(out_), ElementsAre("First/", "First/First - 11x14 Ratio (Native DPI).jpg",
                                        "First/First - 2x3 Ratio (Native DPI).jpg",
                                        "First_Vantoline.zip", "Second/"));
}

TEST_F(ExportTest, SourceCutShortEndsTheRunWithItsDecodeErrorThoughRendersHadBegun) {
    // Tall enough that the renders start on the top rows before the decoder meets the
    // end of the data; as with a missing source, only its folder is there.
    const auto a = artwork(make_image("a.jpg", 120, 150), "First");
    const auto cut = fixtures::truncated_copy(make_image("whole.jpg", 300, 1500, 3, true),
                                              src_dir_ / "cut.jpg", 0.7);
    const auto b = artwork(cut, "Second");
    ExportOptions o = small_options({"2x3", "11x14"});

    try {
        (void)export_packs({a, b}, o);
        FAIL() << "no error";
    } catch (const Cancelled&) {
        FAIL() << "cancelled";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("cut.jpg"));
    }
    EXPECT_THAT(tree(out_), ElementsAre("First/", "First/First - 11x14 Ratio (Native DPI).jpg",
                                        "First/First - 2x3 Ratio (Native DPI).jpg",
                                        "First_Vantoline.zip", "Second/"));
}

TEST_F(ExportTest, UnwritableOutputFolderIsAnErrorNamingIt) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    // A regular file in the middle of the path blocks the folder for every user, whereas
    // permission bits would not stop a test run as root.
    std::ofstream(root_ / "plain-file") << "x";
    ExportOptions o = small_options();
    o.output_dir = root_ / "plain-file" / "out";

    try {
        (void)export_packs({art}, o);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        // The message has to name the path, so that the user can see which folder is the problem.
        EXPECT_THAT(e.what(), HasSubstr("plain-file"));
    }
}

TEST_F(ExportTest, FailedLooseWriteEndsTheRunKeepsEarlierFilesAndLeavesNoTemporary) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    // 11x14 stands in the middle so that the test sees both sides of the failure: 2x3 is written
    // before it, and 1x1 must not appear after it.
    ExportOptions o = small_options({"2x3", "11x14", "1x1"});
    // A folder where the second print belongs makes its write fail.
    fs::create_directories(out_ / "Sunset" / "Sunset - 11x14 Ratio (Native DPI).jpg" / "x");
    std::vector<Progress> progress;

    try {
        (void)export_packs({art}, o, [&](int d, int t, const std::string& l) {
            progress.push_back({d, t, l});
        });
        FAIL() << "a failed write was reported as success";
    } catch (const std::exception& e) {
        // The error has to name the intended file, not a temporary one used while writing.
        EXPECT_THAT(e.what(), HasSubstr("Sunset - 11x14 Ratio (Native DPI).jpg"));
    }
    // The first print stays, nothing after the failure is written, no temporary remains.
    EXPECT_THAT(tree(out_), ElementsAre("Sunset/", "Sunset/Sunset - 11x14 Ratio (Native DPI).jpg/",
                                        "Sunset/Sunset - 11x14 Ratio (Native DPI).jpg/x/",
                                        "Sunset/Sunset - 2x3 Ratio (Native DPI).jpg"));
    // Progress is reported after a successful write, so the first print is the only step counted.
    EXPECT_EQ(progress.size(), 1u);
}

TEST_F(ExportTest, FailedValidationCreatesNothing) {
    const auto art = artwork(make_image("a.jpg", 120, 150), "Sunset");
    // The unknown key follows a valid one. If keys were checked one at a time while rendering, the
    // 2x3 print would already be on disk.
    ExportOptions o = small_options({"2x3", "4x4"});
    o.output_dir = out_ / "never";

    try {
        (void)export_packs({art}, o);
        FAIL() << "no error";
    } catch (const VantolineError& e) {
        EXPECT_STREQ(e.what(), "Unknown ratio preset: 4x4");
    }
    // The parent of the requested folder is tested, which also shows that no part of the path was
    // created before validation.
    EXPECT_FALSE(fs::exists(out_));
}
