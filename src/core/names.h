// File names and colour codes: the boundary between what users type or the file
// system supplies and what the engine writes or paints.
#pragma once

#include <string>
#include <string_view>

namespace vantoline_core {

// An 8-bit RGB triple.
struct Rgb {
    int r = 255;
    int g = 255;
    int b = 255;
    bool operator==(const Rgb&) const = default;
};

// Turns any UTF-8 title or stem into a name that is safe as a Windows file or folder
// name: forbidden characters become spaces, blanks and dots are trimmed from both
// ends, runs of white space collapse, device names (CON, COM1, ...) and empty results
// give `fallback` unchanged, and the result is cut to 80 code points. Never throws.
std::string sanitize_filename(std::string_view name, std::string_view fallback = "Artwork");

// Parses "#RRGGBB" or "#RGB" (either case, blanks around and any number of leading
// '#'); an empty value means white. Throws VantolineError "Invalid color code: " +
// value exactly as passed.
Rgb parse_hex_color(std::string_view value);

}  // namespace vantoline_core
