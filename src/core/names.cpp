/*
 * Turns typed text into two checked values: a file name and an RGB colour. The name path decodes
 * UTF-8 to code points, replaces forbidden ones, trims, collapses blanks, then tests for empty or
 * device names before cutting and encoding again. The colour path strips blanks and hashes, widens
 * three digits to six and reads them in pairs. A bad name yields the fallback, while a bad colour
 * throws.
 */
#include "core/names.h"

#include <array>
#include <string>

#include "core/errors.h"
#include "core/util.h"

namespace vantoline_core {
namespace {

bool is_forbidden(char32_t cp) {
    switch (cp) {
        case U'<':
        case U'>':
        case U':':
        case U'"':
        case U'/':
        case U'\\':
        case U'|':
        case U'?':
        case U'*':
            return true;
        default:
            // Control characters count as forbidden too, so a tab or line break is already a space
            // before the trim runs.
            return cp <= 0x1F;
    }
}

char32_t ascii_lower(char32_t c) {
    return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
}

// CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9 in any case, and nothing else.
bool is_device_name(const std::u32string& s) {
    if (s.size() != 3 && s.size() != 4) {
        return false;
    }
    std::u32string low;
    for (char32_t c : s) {
        low.push_back(ascii_lower(c));
    }
    if (low.size() == 3) {
        return low == U"con" || low == U"prn" || low == U"aux" || low == U"nul";
    }
    // Only four-character names get this far, which keeps the read of low[3] in range.
    const std::u32string stem = low.substr(0, 3);
    return (stem == U"com" || stem == U"lpt") && low[3] >= U'1' && low[3] <= U'9';
}

// Returns -1 for a non-digit, which all_hex relies on to reject input before any pair is computed.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string sanitize_filename(std::string_view name, std::string_view fallback) {
    const std::u32string in = utf8_decode(name);

    // Runs of forbidden characters become one space.
    std::u32string replaced;
    replaced.reserve(in.size());
    bool in_run = false;
    for (char32_t cp : in) {
        if (is_forbidden(cp)) {
            if (!in_run) {
                replaced.push_back(U' ');
            }
            in_run = true;
        } else {
            replaced.push_back(cp);
            in_run = false;
        }
    }

    // Trim spaces and full stops (only those two characters) from both ends.
    std::size_t b = 0;
    std::size_t e = replaced.size();
    while (b < e && (replaced[b] == U' ' || replaced[b] == U'.')) {
        ++b;
    }
    // The e > b bound stops the scan on names made only of blanks and dots: "..." leaves an empty
    // range and so gives the fallback.
    while (e > b && (replaced[e - 1] == U' ' || replaced[e - 1] == U'.')) {
        --e;
    }

    // Collapse every run of Unicode white space into one space; no trimming afterwards,
    // so a leading no-break space survives as an ordinary space.
    std::u32string collapsed;
    collapsed.reserve(e - b);
    bool in_space = false;
    for (std::size_t i = b; i < e; ++i) {
        if (is_unicode_space(replaced[i])) {
            if (!in_space) {
                collapsed.push_back(U' ');
            }
            in_space = true;
        } else {
            collapsed.push_back(replaced[i]);
            in_space = false;
        }
    }

    // Tested after trimming, so " con. " is caught as "con".
    if (collapsed.empty() || is_device_name(collapsed)) {
        return std::string(fallback);
    }
    // Counting code points rather than bytes means the cut cannot split a UTF-8 sequence.
    if (collapsed.size() > 80) {
        collapsed.resize(80);
    }
    return utf8_encode(collapsed);
}

Rgb parse_hex_color(std::string_view value) {
    std::string text = value.empty() ? std::string("#FFFFFF") : strip_unicode_whitespace(value);
    std::size_t hashes = 0;
    while (hashes < text.size() && text[hashes] == '#') {
        ++hashes;
    }
    text.erase(0, hashes);

    const auto all_hex = [](const std::string& s) {
        for (char c : s) {
            if (hex_value(c) < 0) {
                return false;
            }
        }
        return true;
    };
    if (text.size() == 3 && all_hex(text)) {
        // Each digit is doubled, so "1AF" becomes "11AAFF".
        text = std::string{text[0], text[0], text[1], text[1], text[2], text[2]};
    }
    if (text.size() != 6 || !all_hex(text)) {
        throw VantolineError("Invalid color code: " + std::string(value));
    }
    const auto pair = [&](std::size_t i) {
        // The first digit is the high one: "1A" gives 1 * 16 + 10 = 26.
        return hex_value(text[i]) * 16 + hex_value(text[i + 1]);
    };
    return Rgb{pair(0), pair(2), pair(4)};
}

}  // namespace vantoline_core
