// Font choice: the CJK rule, the candidate order with missing or broken files, the
// bare-name attempt, the built-in fallback, and one Qt registration per file.
#include <gtest/gtest.h>
#include <QFontDatabase>
#include <QFontInfo>
#include <QString>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/fonts.h"

namespace fs = std::filesystem;
using vantoline_core::_load_font;
using vantoline_core::SheetFont;

namespace {

// Real faces installed on the test machine. place() copies them under the Windows file names the
// loader looks for, so a test decides which candidate has a usable face behind it. Regular and
// bold Liberation are kept apart so that a bold slot really holds a bold face.
const fs::path kLiberationRegular =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const fs::path kLiberationBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
const fs::path kOpenSansBold = "/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf";
const fs::path kWqyMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const fs::path kWqyZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// Sources of fake font files: a real face, or something that is not a font.
const fs::path kGarbage = "<garbage>";
// Compared by value in place() and never opened. It puts a directory where the font file should
// be, so a loader that only asks whether the path exists would wrongly stop there.
const fs::path kFolder = "<folder>";
// Stands for the first 2048 bytes of the real Micro Hei collection: the file starts like a font
// but lacks most of its data, so looking only at the leading bytes would not reject it.
const fs::path kTruncated = "<truncated>";

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this function, so
// the calling test is marked failed but still runs on.
void place(const fs::path& target, const fs::path& source) {
    // Names may hold subfolders, such as "truetype/liberation2/LiberationSans-Bold.ttf", and
    // neither ofstream nor copy_file creates missing parents.
    fs::create_directories(target.parent_path());
    if (source == kGarbage) {
        std::ofstream(target, std::ios::binary) << "this is not a font file at all";
    } else if (source == kFolder) {
        fs::create_directories(target);
    } else if (source == kTruncated) {
        std::ifstream in(kWqyMicroHei, std::ios::binary);
        std::string head(2048, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(target, std::ios::binary) << head;
    } else {
        ASSERT_TRUE(fs::exists(source)) << source << " (installed by scripts/install-deps.sh)";
        // copy_file throws if the target already exists, so each case needs a folder of its own.
        fs::copy_file(source, target);
    }
}

// A fresh fonts folder and working folder per test, so neither the system fonts nor
// files left by another test can answer.
class TempFonts : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        // The random suffix keeps test processes running at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("vantoline-fonts-" + std::to_string(rd()));
        fonts_ = root_ / "fonts";
        cwd_ = root_ / "cwd";
        fs::create_directories(fonts_);
        fs::create_directories(cwd_);
        // Must be read before the working folder changes, since TearDown returns to it.
        old_cwd_ = fs::current_path();
        // The bare-name attempt resolves against the working folder, so that has to be an empty
        // one as well.
        fs::current_path(cwd_);
        vantoline_core::set_fonts_folder(fonts_);
    }
    // The fonts folder and the working folder both outlive the fixture, so both are put back for
    // tests that load from the system fonts. The working folder is left before the deletion
    // because Windows refuses to remove a current directory.
    void TearDown() override {
        vantoline_core::set_fonts_folder(std::nullopt);
        fs::current_path(old_cwd_);
        // With an error code, remove_all reports a failed deletion instead of throwing, so a
        // leftover file does not fail the test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_, fonts_, cwd_, old_cwd_;
};

}  // namespace

TEST(TextNeedsCjk, CodePointBoundaryAtU2E80) {
    // U+2E7F and U+2E80 sit on either side of the limit. In UTF-8 they are E2 B9 BF and E2 BA 80,
    // and the bullet U+2022 also takes three bytes, so the answer has to come from decoded code
    // points and not from byte length.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"Golden Hour", false},
        {"Caf\u00E9 \u2022 \u00D7", false},
        {"Edge \u2E7F", false},
        {"Edge \u2E80", true},
        {"\u5C71\u6C34 Landscape", true},  // Chinese
        {"\u30AB\u30FC\u30C9", true},      // katakana
        {"\uD55C\uAE00", true},            // Hangul
        {"Sunny \U0001F600", true},        // emoji
        {"\uFF21", true},                  // fullwidth A
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(vantoline_core::text_needs_cjk(text), expected) << text;
    }
}

TEST(FontCandidates, FourListsInOrder) {
    using List = std::vector<std::string_view>;
    // Copies the span into a vector because std::span has no operator==.
    auto list = [](bool cjk, bool bold) {
        const auto span = vantoline_core::font_candidates(cjk, bold);
        return List(span.begin(), span.end());
    };
    // The extra parentheses round List{...} keep the preprocessor from splitting the macro
    // argument at the commas inside the braces.
    EXPECT_EQ(list(true, true), (List{"msyhbd.ttc", "simhei.ttf", "segoeuib.ttf", "arialbd.ttf"}));
    EXPECT_EQ(list(true, false), (List{"msyh.ttc", "simhei.ttf", "segoeui.ttf", "arial.ttf"}));
    EXPECT_EQ(list(false, true), (List{"segoeuib.ttf", "arialbd.ttf", "msyhbd.ttc"}));
    EXPECT_EQ(list(false, false), (List{"segoeui.ttf", "arial.ttf", "msyh.ttc"}));
}

// The installed stand-ins answer for every first candidate.
TEST(LoadFont, SystemFolderChoosesFirstCandidate) {
    struct Case {
        bool bold;
        std::string text;
        std::string candidate;
    };
    const std::vector<Case> cases = {
        {true, "", "segoeuib.ttf"},
        {false, "", "segoeui.ttf"},
        {false, "Caf\u00E9", "segoeui.ttf"},
        {false, "Title \u2E7F", "segoeui.ttf"},
        {false, "\u5C71\u6C34 Landscape", "msyh.ttc"},
        {true, "\u5C71\u6C34 Landscape", "msyhbd.ttc"},
        {false, "Title \u2E80", "msyh.ttc"},
    };
    for (const Case& c : cases) {
        const SheetFont f = _load_font(38, c.bold, c.text);
        EXPECT_EQ(f.candidate, c.candidate) << c.text;
        EXPECT_FALSE(f.is_default);
        EXPECT_TRUE(fs::is_regular_file(f.file)) << f.file;
        EXPECT_EQ(f.font.pixelSize(), 38);
        // QFontInfo describes the font Qt matched, not the one requested, so this checks the
        // result and not just a flag set on the QFont.
        EXPECT_EQ(QFontInfo(f.font).bold(), c.bold) << c.text;
    }
}

TEST(LoadFont, CollectionOpensAtItsFirstFace) {
    const SheetFont f = _load_font(40, false, "\u5C71\u6C34");
    // Stops here if a single-face file answered, since the family check below only means something
    // for a collection.
    ASSERT_EQ(f.file.extension(), ".ttc");
    // The Micro Hei collection's second face is its monospaced variant.
    EXPECT_EQ(QFontInfo(f.font).family(), QString("WenQuanYi Micro Hei"));
}

TEST(LoadFont, SizeBelowOnePixelIsAnError) {
    // Zero is the largest size that must be refused. QFont::setPixelSize merely warns about it and
    // leaves the size unchanged, so the loader has to throw itself.
    EXPECT_THROW(_load_font(0, false), std::invalid_argument);
}

TEST_F(TempFonts, FallbackOrderWithMissingAndBrokenFaces) {
    struct Case {
        std::string what;
        std::map<std::string, fs::path> folder;  // relative name -> source
        std::map<std::string, fs::path> cwd;
        bool bold;
        std::string text;
        std::string candidate;
        std::string file;  // relative to the fonts folder, or "./" + name for the bare name
    };
    // Each row leaves one deciding gap. In the bare-name row segoeui.ttf is absent from the folder
    // but present in the working folder, so it wins before arial.ttf is tried. In the truncated
    // row msyh.ttc fails, simhei.ttf and segoeui.ttf are missing, and the fourth candidate answers
    // although the text is Chinese. In the U+2E7F row a CJK choice would show up as msyh.ttc.
    const std::vector<Case> cases = {
        {"bold Segoe UI missing",
         {{"arialbd.ttf", kLiberationBold}},
         {},
         true,
         "",
         "arialbd.ttf",
         "arialbd.ttf"},
        {"bold Segoe UI first",
         {{"segoeuib.ttf", kOpenSansBold}, {"arialbd.ttf", kLiberationBold}},
         {},
         true,
         "",
         "segoeuib.ttf",
         "segoeuib.ttf"},
        {"bold Segoe UI not a font",
         {{"segoeuib.ttf", kGarbage}, {"arialbd.ttf", kLiberationBold}},
         {},
         true,
         "",
         "arialbd.ttf",
         "arialbd.ttf"},
        {"bold Segoe UI a folder",
         {{"segoeuib.ttf", kFolder}, {"arialbd.ttf", kLiberationBold}},
         {},
         true,
         "",
         "arialbd.ttf",
         "arialbd.ttf"},
        {"Latin regular falls to the CJK face",
         {{"msyh.ttc", kWqyMicroHei}},
         {},
         false,
         "",
         "msyh.ttc",
         "msyh.ttc"},
        {"bare name before the next candidate's folder file",
         {{"arial.ttf", kLiberationRegular}},
         {{"segoeui.ttf", kLiberationRegular}},
         false,
         "",
         "segoeui.ttf",
         "./segoeui.ttf"},
        {"CJK bold skips to SimHei",
         {{"simhei.ttf", kWqyZenHei}, {"segoeuib.ttf", kOpenSansBold}},
         {},
         true,
         "\u5C71\u6C34",
         "simhei.ttf",
         "simhei.ttf"},
        {"CJK regular with a truncated YaHei reaches Arial",
         {{"msyh.ttc", kTruncated}, {"arial.ttf", kLiberationRegular}},
         {},
         false,
         "\u5C71\u6C34",
         "arial.ttf",
         "arial.ttf"},
        {"U+2E7F stays on the Latin list",
         {{"msyh.ttc", kWqyMicroHei}, {"arial.ttf", kLiberationRegular}},
         {},
         false,
         "Title \u2E7F",
         "arial.ttf",
         "arial.ttf"},
#ifndef _WIN32
        {"installed stand-in inside the folder",
         {{"truetype/liberation2/LiberationSans-Bold.ttf", kLiberationBold}},
         {},
         true,
         "",
         "arialbd.ttf",
         "truetype/liberation2/LiberationSans-Bold.ttf"},
#endif
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // A numbered folder per case gives the same font name a new path each time, so a face
        // remembered by path from an earlier case cannot answer for this one.
        const fs::path folder = fonts_ / std::to_string(i);
        const fs::path cwd = cwd_ / std::to_string(i);
        fs::create_directories(folder);
        fs::create_directories(cwd);
        for (const auto& [name, source] : c.folder) {
            place(folder / name, source);
        }
        for (const auto& [name, source] : c.cwd) {
            place(cwd / name, source);
        }
        vantoline_core::set_fonts_folder(folder);
        fs::current_path(cwd);

        const SheetFont f = _load_font(44, c.bold, c.text);
        EXPECT_EQ(f.candidate, c.candidate);
        EXPECT_FALSE(f.is_default);
        // A bare name is reported without any folder: "./segoeui.ttf" loses its first two
        // characters and is compared as "segoeui.ttf". Path equality is lexical, so the prefix
        // would make the two differ.
        const fs::path expected =
            c.file.starts_with("./") ? fs::path(c.file.substr(2)) : folder / c.file;
        EXPECT_EQ(f.file, expected);
        EXPECT_EQ(f.font.pixelSize(), 44);
    }
}

TEST_F(TempFonts, EmptyFolderGivesTheDefaultFontAtItsOwnSize) {
    for (const bool bold : {false, true}) {
        for (const std::string text : {"", "\u5C71\u6C34"}) {
            const SheetFont f = _load_font(74, bold, text);
            EXPECT_TRUE(f.is_default);
            EXPECT_TRUE(f.candidate.empty());
            EXPECT_TRUE(f.file.empty());
            // The requested 74 is ignored here, unlike in the other tests, where the pixel size
            // equals the argument.
            EXPECT_EQ(f.font.pixelSize(), vantoline_core::DEFAULT_FONT_PIXEL_SIZE);
        }
    }
}

// Qt hands out application-font ids from the first free slot, so a freed slot that is
// still free after many loads proves the loads registered nothing new.
TEST(LoadFont, RegistersEachFileOnce) {
    // Warm-up: whatever these two loads register must hold its slots before the probe looks for
    // the first free one.
    for (int i = 0; i < 3; ++i) {
        _load_font(30, true);
        _load_font(30, false, "\u5C71");
    }
    const QString probe = QString::fromStdString(kLiberationRegular.string());
    const int first = QFontDatabase::addApplicationFont(probe);
    ASSERT_GE(first, 0);
    // The slot has to be free again, or the comparison at the end would prove nothing. If the
    // warm-up held ids 0 and 1, the probe would get 2 and release it; a repeated registration
    // would then take 2 and push the second probe higher.
    ASSERT_TRUE(QFontDatabase::removeApplicationFont(first));
    for (int i = 0; i < 20; ++i) {
        // Sizes run from 30 to 49, so a loader that registered the file again for each new size
        // would be caught too.
        _load_font(30 + i, true);
        _load_font(30 + i, false, "\u5C71");
    }
    const int second = QFontDatabase::addApplicationFont(probe);
    EXPECT_EQ(second, first);
    // Gives the probe's slot back so that later tests do not inherit the registration.
    QFontDatabase::removeApplicationFont(second);
}
