/*
 * Pins down the shared helpers for rounding, integer division, UTF-8 text and file replacement at
 * their edge cases. The numeric and text tests compare plain return values, while the file tests
 * work in folders under the system's temporary directory and clear them first, so leftovers of an
 * aborted run cannot affect the result.
 */
#include "core/util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantoline_core;
namespace fs = std::filesystem;

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double in;
        int out;
    };
    // Negative halves follow the same rule, so -0.5 gives 0 and -1.5 gives -2. A value beyond int,
    // such as 1e12, saturates at 2147483647.
    const Case cases[] = {{16.5, 16},   {27.5, 28},   {279.5, 280}, {278.5, 278},
                          {166.5, 166}, {167.5, 168}, {-0.5, 0},    {-1.5, -2},
                          {2.4999, 2},  {2.5001, 3},  {0.0, 0},     {1e12, 2147483647}};
    for (const Case& c : cases) {
        EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
    }
}

TEST(FloorDiv, RoundsTowardMinusInfinity) {
    EXPECT_EQ(floor_div(7, 2), 3);
    // Built-in division truncates -3.5 to -3; the floor is -4. The exact -8 / 2 must not be
    // lowered further.
    EXPECT_EQ(floor_div(-7, 2), -4);
    EXPECT_EQ(floor_div(-8, 2), -4);
    EXPECT_EQ(floor_div(7, -2), -4);
    EXPECT_EQ(floor_div(0, 3), 0);
}

TEST(Utf8, PrefixAndLengthCountCodePoints) {
    // Characters of 1, 2, 3, 4 and 1 bytes: 11 bytes, but 5 code points.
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
    EXPECT_EQ(strip_unicode_whitespace("\u00A0 \tShop\u3000 "), "Shop");
    EXPECT_EQ(strip_unicode_whitespace("   "), "");
    EXPECT_EQ(strip_unicode_whitespace("a b"), "a b");
}

TEST(AtomicWriteFile, ReplacesContentAndLeavesNoTemporaryFile) {
    const fs::path dir = fs::temp_directory_path() / "vantoline_util_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = dir / "out \u00E9.bin";
    const Bytes first = {1, 2, 3};
    // Shorter than the first content, so a leftover third byte would show up in the comparison.
    const Bytes second = {9, 8};
    atomic_write_file(target, first);
    atomic_write_file(target, second);
    std::ifstream in(target, std::ios::binary);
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
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "write into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("x.jpg"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}
