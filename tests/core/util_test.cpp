/*
 * Pins down the helpers behind numbers, text and files by comparing results with values worked out
 * by hand. The numeric and text tests are pure calls and share no state, except that the decimal
 * test runs under a locale object that lives for its whole scope. The file tests each use a fixed
 * path under the system temp folder, clearing it first so that leftovers of an aborted run cannot
 * change the outcome. Because those paths are fixed, two runs at the same time would disturb each
 * other.
 */
#include "core/util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/decimal_comma_locale.h"

using namespace vantoline_core;
namespace fs = std::filesystem;

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in;
        int out;
    };
    // Ties pick the even side in both directions: 27.5 goes up to 28, 278.5 down to 278, -1.5 to
    // -2. The neighbours 2.4999 and 2.5001 show that only exact halves get this treatment, and
    // 1e12 must clamp to the largest int instead of overflowing.
    const Case cases[] = {{16.5, 16},   {27.5, 28},   {279.5, 280}, {278.5, 278},
                          {166.5, 166}, {167.5, 168}, {-0.5, 0},    {-1.5, -2},
                          {2.4999, 2},  {2.5001, 3},  {0.0, 0},     {1e12, 2147483647}};
    for (const Case& c : cases) {
        EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
    }
}

TEST(FloorDiv, RoundsTowardMinusInfinity) {
    EXPECT_EQ(floor_div(7, 2), 3);
    // Built-in division truncates -3.5 to -3, so a negative quotient with a remainder has to go
    // one lower. The exact -8 / 2 must not get that extra step.
    EXPECT_EQ(floor_div(-7, 2), -4);
    EXPECT_EQ(floor_div(-8, 2), -4);
    EXPECT_EQ(floor_div(7, -2), -4);
    EXPECT_EQ(floor_div(0, 3), 0);
}

TEST(Utf8, PrefixAndLengthCountCodePoints) {
    // Characters of 1, 2, 3, 4 and 1 bytes: 11 bytes but 5 code points, so byte counting would
    // fail here. The first three take 6 bytes.
    const std::string s = "a\u00E9\u4E2D\U0001F33Fz";
    EXPECT_EQ(utf8_length(s), 5u);
    EXPECT_EQ(utf8_prefix(s, 3), "a\u00E9\u4E2D");
    EXPECT_EQ(utf8_prefix(s, 10), s);
    EXPECT_EQ(utf8_encode(utf8_decode(s)), s);
    // An invalid byte becomes one replacement character rather than being lost silently.
    EXPECT_EQ(utf8_decode("a\xFF"
                          "b"),
              (std::u32string{U'a', U'\uFFFD', U'b'}));
}

TEST(Utf8, StripUnicodeWhitespace) {
    // The no-break space and the ideographic space take several bytes each in UTF-8, so trimming
    // has to work on whole code points.
    EXPECT_EQ(strip_unicode_whitespace("\u00A0 \tShop\u3000 "), "Shop");
    EXPECT_EQ(strip_unicode_whitespace("   "), "");
    EXPECT_EQ(strip_unicode_whitespace("a b"), "a b");
}

TEST(NameLength, FitNameHeadCutsTheHeadOnCodePointsToLeaveRoomForTheTail) {
    const std::string emoji = "\U0001F33F";  // 4 bytes, 2 UTF-16 units
    struct Case {
        std::string head;
        std::size_t tail;
        std::string expected_posix;
        std::string expected_windows;
    };
    const std::string a240(240, 'a');
    const Case cases[] = {
        // Exactly at the limit: unchanged; one unit more: the head gives up one.
        {a240, 15, a240, a240},
        {a240, 16, std::string(239, 'a'), std::string(239, 'a')},
        // 80 emoji: 320 bytes but 160 UTF-16 units.
        {[&] {
             std::string s;
             for (int i = 0; i < 80; ++i) {
                 s += emoji;
             }
             return s;
         }(),
         23,
         [&] {
             std::string s;
             for (int i = 0; i < 58; ++i) {  // 232 bytes; a 59th would pass 255 - 23
                 s += emoji;
             }
             return s;
         }(),
         ""},
        // A multi-byte character that does not fit whole is dropped whole.
        {std::string(230, 'a') + "\u4E2D", 24, std::string(230, 'a'),
         std::string(230, 'a') + "\u4E2D"},
        {"abc", 300, "", ""},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        const std::string& expected = c.expected_windows.empty() ? c.head : c.expected_windows;
#else
        const std::string& expected = c.expected_posix;
#endif
        const std::string cut = fit_name_head(c.head, c.tail);
        EXPECT_EQ(cut, expected) << c.head.size() << " + " << c.tail;
        // A tail longer than the limit leaves no room at all. Clamping it turns the check into
        // "the head has zero units", which an empty head can still meet.
        EXPECT_LE(name_units(cut) + std::min<std::size_t>(c.tail, MAX_NAME_UNITS), MAX_NAME_UNITS);
    }
}

TEST(FormatDecimal, RoundsLikePrintfAndAlwaysWritesAFullStop) {
    const DecimalCommaLocale german;
    REQUIRE_DECIMAL_COMMA_LOCALE(german);
    // The locale is in force: printf would write the comma.
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 47.65);
    // Stops here if the comma is not in force, since the checks below would then prove nothing
    // about locale independence.
    ASSERT_STREQ(printed, "47,6");

    EXPECT_EQ(format_decimal(47.65, 1), "47.6");  // 47.65 is 47.649999... in binary
    EXPECT_EQ(format_decimal(5.25, 1), "5.2");    // halves go to even, as printf does
    EXPECT_EQ(format_decimal(24.0, 1), "24.0");
    EXPECT_EQ(format_decimal(652.8, 4), "652.8000");
    // The sign survives although the value rounds to zero, again as printf does.
    EXPECT_EQ(format_decimal(-0.04, 1), "-0.0");
    EXPECT_EQ(format_decimal(1234567.891, 0), "1234568");
}

TEST(AtomicWriteFile, ReplacesContentAndLeavesNoTemporaryFile) {
    const fs::path dir = fs::temp_directory_path() / "vantoline_util_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / "out \u00E9.bin";
    const Bytes first = {1, 2, 3};
    // Shorter than the first content, so a byte left over from the earlier write would show in the
    // comparison.
    const Bytes second = {9, 8};
    atomic_write_file(target, first);
    atomic_write_file(target, second);
    std::ifstream in(target, std::ios::binary);
    // Stream buffer iterators deliver raw bytes without skipping whitespace. The parentheses
    // around the first argument keep the line from being parsed as a function declaration.
    const Bytes read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read, second);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(AtomicWriteFile, FailureNamesTheFileAndKeepsNothing) {
    const fs::path missing = fs::temp_directory_path() / "vantoline_no_such_dir" / "x.jpg";
    fs::remove_all(missing.parent_path());
    try {
        atomic_write_file(missing, Bytes{1});
        FAIL() << "write into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("x.jpg"), std::string::npos) << e.what();
    }
    // The failed write must not have created the missing folder either.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST(AtomicWriteFile, WritesANameAtTheLengthLimit) {
    const fs::path dir = fs::temp_directory_path() / "vantoline_util_long_name";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The longest name the file system takes: its temporary sibling must fit as well.
    const std::string name = std::string(MAX_NAME_UNITS - 4, 'n') + ".jpg";
    atomic_write_file(dir / name, Bytes{1, 2});
    EXPECT_EQ(fs::file_size(dir / name), 2u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

TEST(ReserveLarge, KeepsTheContentAndMakesRoomForSmallAndHugePageSizes) {
    for (const std::size_t size : {std::size_t{10}, std::size_t{9} << 20}) {
        Bytes bytes = {1, 2, 3};
        reserve_large(bytes, size);
        EXPECT_GE(bytes.capacity(), size);
        EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
        // Taken after the reservation, which may itself move the buffer; from here on growth up to
        // `size` has to stay in place.
        const auto* before = bytes.data();
        bytes.resize(size, 7);  // within the room: no new buffer
        EXPECT_EQ(bytes.data(), before);
        EXPECT_EQ(bytes.back(), 7);
    }
}
