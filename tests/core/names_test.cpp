/*
 * Checks two string helpers: one turns free text into a usable file name, the other reads a hex
 * colour code. Both are driven mainly by tables of input and exact result, so a new rule is added
 * as a new row. File names are held to a limit of 80 code points, with a fallback text wherever
 * nothing usable is left. Colour codes either give an Rgb or throw a VantolineError that quotes
 * the input.
 */
#include "core/names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/util.h"

using namespace vantoline_core;

struct SanitizeCase {
    std::string in;
    std::string expected;
};

// Reserved device names are matched in any letter case and after spaces and dots are trimmed, but
// only as the whole name: "Aux." falls back while "con.txt", "COM0" and "lpt10" pass through.
TEST(SanitizeFilename, Table) {
    const std::string letters85(85, 'a');
    // With " c" added this is 81 characters. The cut to 80 leaves a space at the end, which shows
    // that no second trim follows the cut.
    const std::string letters79(79, 'b');
    const SanitizeCase cases[] = {
        {"Sunset: Blue/Green?", "Sunset Blue Green"},
        {"  ..My   Art.. ", "My Art"},
        {"a\tb\nc", "a b c"},
        {"a\r\n\tb", "a b"},  // one run of control characters is one space
        {"CON", "Artwork"},
        {"Com1", "Artwork"},
        {" aux ", "Artwork"},
        {"Aux.", "Artwork"},
        {"nul", "Artwork"},
        {"LPT9", "Artwork"},
        {"con.txt", "con.txt"},
        {"COM0", "COM0"},
        {"lpt10", "lpt10"},
        {"", "Artwork"},
        {"***", "Artwork"},
        {"...", "Artwork"},
        {letters85, std::string(80, 'a')},
        {letters79 + " c", letters79 + " "},
        {"\u00A0Art", " Art"},  // no-break space survives the trim as a plain space
        {"na\u00EFve", "na\u00EFve"},
        {"A<B>C|D", "A B C D"},
        {"x\u3000\u3000y", "x y"},
        {"\u4E2D\u6587 \u753B", "\u4E2D\u6587 \u753B"},
    };
    for (const SanitizeCase& c : cases) {
        // The quotes in the message make leading and trailing spaces of a failing input visible.
        EXPECT_EQ(sanitize_filename(c.in), c.expected) << "input: '" << c.in << "'";
    }
}

// A fallback passed by the caller replaces "Artwork" and is not cleaned itself, so its slash and
// outer spaces come back.
TEST(SanitizeFilename, FallbackIsReturnedAsGiven) {
    EXPECT_EQ(sanitize_filename("", "print"), "print");
    EXPECT_EQ(sanitize_filename("CON", " odd/fallback "), " odd/fallback ");
}

TEST(SanitizeFilename, CutsByCodePointsNotBytes) {
    // 81 two-byte characters: the cut keeps 80 whole characters (160 bytes).
    std::string s;
    for (int i = 0; i < 81; ++i) {
        s += "\u00E9";
    }
    const std::string out = sanitize_filename(s);
    EXPECT_EQ(utf8_length(out), 80u);
    EXPECT_EQ(out.size(), 160u);
    // Emoji (four bytes each) are never split.
    std::string e;
    // 90 emoji are 360 bytes; keeping 80 of them gives 320.
    for (int i = 0; i < 90; ++i) {
        e += "\U0001F33F";
    }
    EXPECT_EQ(sanitize_filename(e).size(), 80u * 4);
}

// Outer spaces and any leading # signs are dropped, and three digits are doubled: "abc" reads as
// AA BB CC, which is 170, 187, 204. An empty string means white.
TEST(ParseHexColor, Accepted) {
    struct Case {
        const char* in;
        Rgb rgb;
    };
    const Case cases[] = {
        {"#FFFFFF", {255, 255, 255}}, {"fff", {255, 255, 255}},     {" #1a2B3c ", {26, 43, 60}},
        {"##abc", {170, 187, 204}},   {"#F2EFE9", {242, 239, 233}}, {"#181A1B", {24, 26, 27}},
        {"", {255, 255, 255}},        {"#000", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_hex_color(c.in), c.rgb) << c.in;
    }
}

// Three spaces are refused although an empty string is accepted, and the message must hold the
// text before any trimming.
TEST(ParseHexColor, RefusedWithTheValueAsPassed) {
    for (const char* bad :
         {"#12345", "#1234567", "0x1a2b", "#", "#ggg", "   ", "#GGGGGG", "12 345"}) {
        try {
            (void)parse_hex_color(bad);
            ADD_FAILURE() << "accepted " << bad;
        } catch (const VantolineError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid color code: ") + bad);
        }
    }
}
