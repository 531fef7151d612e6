/*
 * Writes small picture files into a temporary folder, runs inspect_image on one path or scan_paths
 * on a list of paths, and compares the returned items, their order and the refusal texts with what
 * is expected. A refusal by inspect_image arrives as a VantolineError, which message_of turns into
 * a string; scan_paths instead collects the same texts in its warnings and carries on. Several
 * tests use message_of to predict the warnings of a scan, so the two routes must word a refusal
 * identically. The fixture holds the temporary folder and the helpers that fill it and shorten
 * result paths for comparison.
 */
#include "core/inspection.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/errors.h"
#include "core/image_io.h"
#include "support/image_fixtures.h"

namespace vantoline_core {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Only VantolineError is turned into text; an exception of another type escapes and fails the
// test. The fixed "(accepted)" lets a test tell acceptance from a refusal with an empty message.
std::string message_of(const fs::path& path) {
    try {
        inspect_image(path);
    } catch (const VantolineError& e) {
        return e.what();
    }
    return "(accepted)";
}

class InspectionTest : public ::testing::Test {
  protected:
    // The default of 16 x 16 is the smallest size that inspection accepts, so callers who only
    // need a valid file can leave it out. The name goes to the writer with its suffix as given,
    // and some tests pass .jpg, .webp or .tiff names.
    fs::path png(std::string_view name, int w = 16, int h = 16) {
        return fixtures::save(fixtures::gradient(w, h), dir / name);
    }
    // PNG content under a name the image writer would not know what to do with.
    fs::path png_named(std::string_view name) {
        const fs::path source = fixtures::save(fixtures::gradient(16, 16), dir.path() / "src.png");
        const fs::path target = dir / name;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        // Without this, a later scan of the whole temporary folder would list src.png as one more
        // picture.
        fs::remove(source);
        return target;
    }
    // Paths of `items` relative to the temporary folder, '/'-separated, UTF-8.
    std::vector<std::string> relative(const std::vector<ArtworkItem>& items) const {
        // lexically_relative works on the text of the paths and resolves no links, so a linked
        // file shows up under the name of the link, not of its target.
        std::vector<std::string> out;
        for (const auto& item : items) {
            out.push_back(path_to_utf8(item.path.lexically_relative(dir.path()).generic_string()));
        }
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so a scan of dir.path() meets just the
    // files of the running test.
    fixtures::TempDir dir;
};

TEST_F(InspectionTest, AcceptedFileGivesItsSizeAndTitle) {
    struct Case {
        const char* name;
        const char* title;
    };
    // The cases show that only the last suffix is cut off, that characters such as ':' and '?'
    // vanish, that other scripts and emoji survive, and that a name reserved by Windows (CON)
    // falls back to "Artwork".
    const Case cases[] = {
        {"My Art.JPG", "My Art"},
        {"CON.png", "Artwork"},
        {"my.art.jpg", "my.art"},
        {"photo.JPEG", "photo"},
        {"Sunset: Blue?.webp", "Sunset Blue"},
        {"Café Über 中文 🎨.tiff", "Café Über 中文 🎨"},
        {"..jpg", "Artwork"},  // the stem is a lone dot, which sanitizing removes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = png(c.name, 40, 30);
        const ArtworkItem item = inspect_image(path);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.path, path);
        EXPECT_EQ(item.width, 40);
        EXPECT_EQ(item.height, 30);
        EXPECT_EQ(item.orientation, "auto");
        EXPECT_TRUE(item.framings.empty());
    }
}

// The file stores 40 x 24 pixels with an orientation tag; inspection must report the size as the
// picture is seen, 24 x 40.
TEST_F(InspectionTest, QuarterTurnOrientationSwapsWidthAndHeight) {
    const ArtworkItem item =
        inspect_image(fixtures::jpeg_with_orientation(dir / "turned.jpg", 40, 24));
    EXPECT_EQ(item.width, 24);
    EXPECT_EQ(item.height, 40);
}

// Each side is checked on its own, not the area: 15 x 400 is 6000 pixels, far more than the 256 of
// the accepted square, and is still refused.
TEST_F(InspectionTest, SizeBounds) {
    EXPECT_EQ(message_of(png("square.png", 16, 16)), "(accepted)");
    EXPECT_EQ(message_of(png("narrow.png", 15, 400)), "Image is too small (15x400 px): narrow.png");
    EXPECT_EQ(message_of(png("short.png", 400, 15)), "Image is too small (400x15 px): short.png");
}

TEST_F(InspectionTest, ExactlyTheCanvasLimitPasses) {
    // One grey band of 12000 x 10000 compresses to a few hundred kilobytes.
    const vips::VImage grey = vips::VImage::black(12000, 10000).cast(VIPS_FORMAT_UCHAR) + 128;
    // Adding a constant gives a floating-point image in libvips, so it is cast back to 8 bits
    // before saving. The size is exactly 120,000,000 pixels and must pass; one more column, as in
    // the next test, must not.
    const fs::path path = fixtures::save(grey.cast(VIPS_FORMAT_UCHAR), dir / "limit.jpg");
    const ArtworkItem item = inspect_image(path);
    EXPECT_EQ(item.width, 12000);
    EXPECT_EQ(item.height, 10000);
}

TEST_F(InspectionTest, OverTheLimitIsRefusedFromTheHeaderAlone) {
    // The file holds no pixel data at all: decoding it would fail with a read error, so
    // this message shows the size was refused before any decoding.
    const fs::path path = fixtures::png_header_only(dir / "bomb.png", 12001, 10000);
    EXPECT_EQ(message_of(path), "Image exceeds pixel limit (12001x10000): bomb.png");
    // The product is 10,000,000,000, which does not fit a 32-bit int, so the pixel count must not
    // be computed in one.
    const fs::path huge = fixtures::png_header_only(dir / "huge.png", 100000, 100000);
    EXPECT_EQ(message_of(huge), "Image exceeds pixel limit (100000x100000): huge.png");
    // At 135,000,000 pixels this breaks both bounds; the message shows that the minimum side is
    // checked before the pixel limit.
    const fs::path sliver = fixtures::png_header_only(dir / "sliver.png", 15, 9000000);
    EXPECT_EQ(message_of(sliver), "Image is too small (15x9000000 px): sliver.png");
}

TEST_F(InspectionTest, MissingFilesAndFolders) {
    const fs::path missing = dir / "nothing here.png";
    // This message carries the whole path, unlike the size and read errors, which carry only the
    // file name.
    EXPECT_EQ(message_of(missing), "File not found: " + path_to_utf8(missing));
    // The folder has a supported suffix, so it is refused for not being a regular file and not for
    // its name.
    const fs::path folder = dir / "folder.png";
    fs::create_directories(folder);
    EXPECT_EQ(message_of(folder), "File not found: " + path_to_utf8(folder));
}

TEST_F(InspectionTest, UnsupportedSuffixKeepsItsLetterCase) {
    struct Case {
        const char* name;
        const char* message;
    };
    // std::filesystem sees no extension in ".jpg", because a leading dot starts a hidden name, and
    // sees "." as the extension of "draft."; both are reported with an empty suffix. Letter case
    // is kept in the message even though .JPG and .JPEG are accepted elsewhere.
    const Case cases[] = {
        {"notes.txt", "Unsupported image format: .txt"},
        {"NOTES.TXT", "Unsupported image format: .TXT"},
        {"photo", "Unsupported image format: "},
        {".jpg", "Unsupported image format: "},
        {"draft.", "Unsupported image format: "},
        {"art.jpg.gif", "Unsupported image format: .gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Real image content: only the suffix decides at this step.
        EXPECT_EQ(message_of(png_named(c.name)), c.message);
    }
}

TEST_F(InspectionTest, UnreadableContentNamesTheFileAndTheReason) {
    const fs::path text = fixtures::write_text(dir / "notes.jpg", "not an image\n");
    EXPECT_EQ(message_of(text),
              "Could not read image notes.jpg: not a JPEG, PNG, WebP, TIFF or BMP file");
    const fs::path jpg = fixtures::save(fixtures::gradient(300, 200), dir / "whole.jpg");
    const fs::path png_file = png("whole.png", 300, 200);
    // The copies come from whole pictures with supported suffixes and sufficient size, so the
    // refusal is due to the missing bytes. The reason is worded by the decoder, so just the start
    // of the message is pinned.
    const std::string cut_jpg = message_of(fixtures::truncated_copy(jpg, dir / "cut.jpg"));
    const std::string cut_png = message_of(fixtures::truncated_copy(png_file, dir / "cut.png"));
    EXPECT_THAT(cut_jpg, StartsWith("Could not read image cut.jpg: "));
    EXPECT_THAT(cut_png, StartsWith("Could not read image cut.png: "));
    // The decoder's own words follow, not an empty reason.
    EXPECT_GT(cut_jpg.size(), std::string("Could not read image cut.jpg: ").size());
    EXPECT_GT(cut_png.size(), std::string("Could not read image cut.png: ").size());
}

TEST_F(InspectionTest, BmpIsReadThroughQt) {
    const ArtworkItem item = inspect_image(fixtures::bmp(dir / "scan.bmp", 48, 20));
    EXPECT_EQ(item.width, 48);
    EXPECT_EQ(item.height, 20);
    const fs::path cut = fixtures::truncated_copy(dir / "scan.bmp", dir / "cut.bmp");
    EXPECT_THAT(message_of(cut), StartsWith("Could not read image cut.bmp: "));
}

TEST_F(InspectionTest, BmpsFollowTheSameRulesAsEveryFormat) {
    // Headers alone, claiming sizes over the limit, bottom-up and top-down.
    const std::vector<char> no_pixels;
    const fs::path big =
        fixtures::write_bytes(dir / "big.bmp", fixtures::bmp_bytes(12001, 10000, 24, 0, {}, {}));
    EXPECT_EQ(message_of(big), "Image exceeds pixel limit (12001x10000): big.bmp");
    // A negative height marks a BMP stored top-down. The message shows 12001, so the sign has to
    // be dropped before the size is checked and reported.
    const fs::path tall = fixtures::write_bytes(
        dir / "tall.bmp", fixtures::bmp_bytes(10000, -12001, 24, 0, {}, no_pixels));
    EXPECT_EQ(message_of(tall), "Image exceeds pixel limit (10000x12001): tall.bmp");
    const fs::path top_down =
        fixtures::write_bytes(dir / "top down.bmp", fixtures::bmp24_bytes(40, 30, true));
    const ArtworkItem item = inspect_image(top_down);
    EXPECT_EQ(item.width, 40);
    EXPECT_EQ(item.height, 30);
    // About 1 KB of run-length data under a header claiming 10000 x 11999 pixels.
    std::vector<char> runs;
    // Each pair is a run of 255 pixels of colour 7, so 500 pairs cover 127,500 pixels. The header
    // claims 119,990,000, just under the limit, so the size check lets it through and the refusal
    // must come from the pixel data. The cast is needed because 255 does not fit a signed char.
    for (int i = 0; i < 500; ++i) {
        runs.insert(runs.end(), {static_cast<char>(255), 7});
    }
    const fs::path bomb = fixtures::write_bytes(
        dir / "bomb.bmp", fixtures::bmp_bytes(10000, 11999, 8, 1, std::vector<char>(1024), runs));
    EXPECT_EQ(message_of(bomb), "Could not read image bomb.bmp: BMP pixel data is truncated");
}

TEST_F(InspectionTest, DamagedJpegDataIsARefusalNamingTheFile) {
    const std::vector<char> jpeg = fixtures::jpeg_bytes(fixtures::noise(64, 48));
    // The altered header claims 119,990,000 pixels, again under the limit, over the data of a 64 x
    // 48 picture. libjpeg reports the early end as a warning and could go on decoding, but
    // inspection must treat it as a refusal.
    const fs::path bomb = fixtures::write_bytes(
        dir / "bomb.jpg",
        fixtures::with_jpeg_cut_at(fixtures::with_jpeg_frame_size(jpeg, 10000, 11999), 1800));
    EXPECT_EQ(message_of(bomb),
              "Could not read image bomb.jpg: Corrupt JPEG data: premature end of data segment");
    // The scan goes over the same file and must give the same words as the single inspection.
    const ScanResult scan = scan_paths({dir.path()});
    EXPECT_THAT(scan.warnings, ElementsAre(message_of(bomb)));
}

#ifndef _WIN32
TEST_F(InspectionTest, NamesThatAreNotUtf8OpenByTheBytesTheFileSystemGave) {
    // "café" in Latin-1, as an old archive may hold it: the é is the lone byte 0xE9.
    const std::string latin1_stem = "caf\xE9";
    const fs::path folder = dir / "latin1";
    for (const char* suffix : {".bmp", ".jpg", ".png", ".webp", ".tif"}) {
        SCOPED_TRACE(suffix);
        // The picture is written under an ASCII name and renamed afterwards, so only the reading
        // side has to cope with the odd bytes.
        const fs::path ascii = dir / (std::string("latin1/source") + suffix);
        if (std::string_view(suffix) == ".bmp") {
            fixtures::bmp(ascii, 40, 30);
        } else {
            fixtures::save(fixtures::gradient(40, 30), ascii);
        }
        const fs::path named = folder / fs::path(latin1_stem + suffix);
        fs::rename(ascii, named);
        const ArtworkItem item = inspect_image(named);
        EXPECT_EQ(item.path, named);
        EXPECT_EQ(item.width, 40);
        // Inspection, full decoding and the preview are three separate entry points, and each has
        // to open the file by its raw name.
        EXPECT_EQ(decode_image(named).height(), 30);
        EXPECT_EQ(load_preview_proxy_image(named, 20).width(), 20);
    }
    EXPECT_EQ(scan_paths({folder}).items.size(), 5u);
}
#endif

TEST_F(InspectionTest, NonAsciiNamesInMessages) {
    EXPECT_EQ(message_of(png("zu klein é 中文.png", 15, 400)),
              "Image is too small (15x400 px): zu klein é 中文.png");
    const fs::path text = fixtures::write_text(dir / "Grüße 🎨.png", "text");
    EXPECT_THAT(message_of(text), StartsWith("Could not read image Grüße 🎨.png: "));
}

TEST_F(InspectionTest, FolderListingOrder) {
    png("a/c.png");
    png("a-b.png");
    png("B.png");
    png("a.png");
    png("c.png");
    png("sub/Z/deep.PNG");
    png("sub/y.jpg");
    png(".hidden.png");
    png_named("Zeta/.jpg");                         // no suffix: passed over
    fixtures::write_text(dir / "readme.txt", "x");  // unsupported: passed over silently
    const ScanResult result = scan_paths({dir.path()});
    // Paths compare folder by folder and without regard to letter case. Compared as plain text,
    // "a-b.png" would precede "a/c.png", since '-' sorts before '/'; here the component "a" comes
    // first. By byte value "sub/Z" would precede "sub/y.jpg"; with case ignored, y comes before Z.
    EXPECT_THAT(relative(result.items),
                ElementsAre(".hidden.png", "a/c.png", "a-b.png", "a.png", "B.png", "c.png",
                            "sub/y.jpg", "sub/Z/deep.PNG"));
    EXPECT_TRUE(result.warnings.empty());
}

TEST_F(InspectionTest, LinksToFoldersAreNotFollowedButLinksToFilesCount) {
    png("real/inside.png");
    png("other/target.png");
    // The link target lies outside the scanned folder, so inside.png could only turn up in the
    // result if the link were followed.
    fs::create_directory_symlink(dir / "real", dir / "art/linked-folder");
    fs::create_symlink(dir / "other/target.png", dir / "art/linked-file.png");
    png("art/own.png");
    const ScanResult result = scan_paths({dir / "art"});
    EXPECT_THAT(relative(result.items), ElementsAre("art/linked-file.png", "art/own.png"));
}

TEST_F(InspectionTest, SameFileIsInspectedOnceAtItsFirstPlace) {
    const fs::path one = png("set/one.png");
    png("set/two.png");
    fixtures::write_text(dir / "set/bad.png", "broken");
    // two.png is also given with a "./" in its path, and the folder is listed twice, yet each
    // picture appears once.
    const ScanResult result =
        scan_paths({one, dir / "set", dir / "set/./two.png", dir / "set", dir / "set/bad.png"});
    EXPECT_THAT(relative(result.items), ElementsAre("set/one.png", "set/two.png"));
    // bad.png is reached three times, twice through the folder and once directly, but warned about
    // once: refused files count as already seen too.
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_THAT(result.warnings[0], StartsWith("Could not read image bad.png: "));
}

TEST_F(InspectionTest, ScanHandsBackTheReducedPicturesOfItsJpegsUnderTheirPaths) {
    const vips::VImage picture = fixtures::noise(96, 64);
    const fs::path folder = dir / "art";
    fixtures::write_bytes(dir / "art/a.jpg", fixtures::jpeg_bytes(picture));
    fixtures::write_bytes(dir / "art/b.jpg", fixtures::jpeg_bytes(picture));
    fixtures::write_bytes(dir / "art/c.jpg", fixtures::jpeg_bytes(picture, true));  // progressive
    png("art/d.png");
    fixtures::write_text(dir / "art/e.jpg", "not an image");
    fixtures::write_bytes(dir / "art/f.jpg", fixtures::jpeg_bytes(fixtures::noise(96, 8)));

    std::mutex mutex;
    std::map<fs::path, ImageSize> handed;
    const ScanResult with = scan_paths({folder}, [&](const fs::path& path, const vips::VImage& r) {
        // The lock is there because scan_paths may check several JPEGs at once and call back from
        // more than one thread.
        const std::lock_guard lock(mutex);
        handed[path] = {r.width(), r.height()};
    });
    // Passing a callback must not change the items or the warnings, so the same folder is scanned
    // again without one.
    const ScanResult without = scan_paths({folder});
    EXPECT_EQ(relative(with.items), relative(without.items));
    EXPECT_EQ(relative(with.items),
              (std::vector<std::string>{"art/a.jpg", "art/b.jpg", "art/c.jpg", "art/d.png"}));
    EXPECT_EQ(with.warnings, without.warnings);
    // Also the sliver that then fails the size check decoded first.
    const std::map<fs::path, ImageSize> expected = {{folder / "a.jpg", {12, 8}},
                                                    {folder / "b.jpg", {12, 8}},
                                                    {folder / "c.jpg", {12, 8}},
                                                    {folder / "f.jpg", {12, 1}}};
    EXPECT_EQ(handed, expected);
}

TEST_F(InspectionTest, FilesDifferingOnlyInLetterCaseAreBothKept) {
    png("case/A.png", 20, 20);
    png("case/a.png", 30, 30);
    // On a file system that ignores letter case both names lead to one file, so there would be
    // nothing to compare.
    if (fs::equivalent(dir / "case/A.png", dir / "case/a.png")) {
        GTEST_SKIP() << "case-insensitive file system";
    }
    const ScanResult result = scan_paths({dir / "case", dir / "case/A.png"});
    EXPECT_THAT(relative(result.items), ElementsAre("case/A.png", "case/a.png"));
    ASSERT_EQ(result.items.size(), 2u);
    // The differing sizes prove that each item was read from its own file. With letter case
    // ignored the names tie, and the capital comes first.
    EXPECT_EQ(result.items[0].width, 20);
    EXPECT_EQ(result.items[1].width, 30);
}

TEST_F(InspectionTest, ScanKeepsGoingAndReportsInDiscoveryOrder) {
    png("in/1 good.png");
    png("in/2 small.png", 15, 400);
    fixtures::write_text(dir / "in/3 text.jpg", "x");
    png("in/4 good.png");
    // An unsupported file that is named directly gives a warning, whereas one found while listing
    // a folder is passed over silently.
    const fs::path notes = fixtures::write_text(dir / "notes.txt", "x");
    // The two paths to nothing usable add neither an item nor a warning, although inspect_image on
    // a missing file reports "File not found".
    const ScanResult result =
        scan_paths({dir / "in", dir / "does not exist", dir / "no folder/", notes});
    EXPECT_THAT(relative(result.items), ElementsAre("in/1 good.png", "in/4 good.png"));
    EXPECT_THAT(result.warnings,
                ElementsAre("Image is too small (15x400 px): 2 small.png",
                            "Could not read image 3 text.jpg: not a JPEG, PNG, WebP, TIFF or BMP "
                            "file",
                            "Unsupported image format: .txt"));
}

TEST_F(InspectionTest, ManyJpegsKeepTheirOrderAndExactMessages) {
    // Enough JPEGs that several are checked at once, with failures among them.
    std::vector<std::string> expected_items;
    std::vector<fs::path> failing;
    // Kept outside "jpegs" so that the scan does not pick it up.
    const fs::path whole = fixtures::save(fixtures::gradient(64, 48), dir / "whole.jpg");
    for (int i = 0; i < 24; ++i) {
        // The leading zero makes name order equal number order, so the vectors filled in this loop
        // are already in the order the scan must give.
        const std::string name =
            "jpegs/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
        // Of the 24 files, 3, 10 and 17 are cut short, 5, 12 and 19 are text, and 6, 13 and 20 are
        // one pixel too narrow. That leaves 15 good ones between the failures.
        if (i % 7 == 3) {
            failing.push_back(fixtures::truncated_copy(whole, dir / name));
        } else if (i % 7 == 5) {
            failing.push_back(fixtures::write_text(dir / name, "text"));
        } else if (i % 7 == 6) {
            failing.push_back(fixtures::save(fixtures::gradient(15, 40), dir / name));
        } else {
            // The height encodes the file's number, so a result placed under the wrong path shows
            // up in the last loop.
            fixtures::save(fixtures::gradient(64, 48 + i), dir / name);
            expected_items.push_back(name);
        }
    }
    fixtures::gradient(64, 48 + 99)
        .jpegsave(path_to_utf8(dir / "jpegs/99 progressive.jpg").c_str(),
                  vips::VImage::option()->set("interlace", true));
    expected_items.push_back("jpegs/99 progressive.jpg");

    std::vector<std::string> expected_warnings;
    for (const auto& f : failing) {
        // The expected texts come from inspecting each failing file alone, so the scan has to
        // match them word for word.
        expected_warnings.push_back(message_of(f));
    }
    const ScanResult result = scan_paths({dir / "jpegs"});
    EXPECT_EQ(relative(result.items), expected_items);
    EXPECT_EQ(result.warnings, expected_warnings);
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        // Characters 6 and 7 follow "jpegs/" and hold the number: "jpegs/07.jpg" gives 7 and a
        // height of 55, and the progressive file gives 99 and 147.
        EXPECT_EQ(result.items[i].height, 48 + std::stoi(expected_items[i].substr(6, 2)));
    }
}

TEST_F(InspectionTest, EmptyAndImagelessFoldersAddNothing) {
    fs::create_directories(dir / "empty/inner");
    fixtures::write_text(dir / "docs/a.txt", "x");
    const ScanResult result = scan_paths({dir / "empty", dir / "docs"});
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.warnings.empty());
}

TEST_F(InspectionTest, UnreadableSubFolderContributesNothing) {
    // The superuser can list a folder whatever its permissions, so the locked folder would be read
    // and the test would mean nothing.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    png("top/ok.png");
    png("top/locked/hidden.png");
    fs::permissions(dir / "top/locked", fs::perms::none);
    const ScanResult result = scan_paths({dir / "top"});
    // Restored before the expectations, since a folder without permissions cannot be listed and so
    // cannot be emptied when the temporary files are deleted.
    fs::permissions(dir / "top/locked", fs::perms::owner_all);
    EXPECT_THAT(relative(result.items), ElementsAre("top/ok.png"));
    EXPECT_TRUE(result.warnings.empty());
}

}  // namespace
}  // namespace vantoline_core
