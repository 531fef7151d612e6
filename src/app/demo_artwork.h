// The built-in sample artwork: a flat botanical arch picture that lets the whole
// workflow be tried without artwork of one's own.
#pragma once

#include <filesystem>

// Draws the 5400 x 7200 px sample (a 3:4 portrait, 18 x 24 in at 300 DPI) and writes it
// to `target_path` as a JPEG of quality 95 with a density of 300 DPI, creating any
// missing folders and replacing an existing file (atomically: the name only ever holds
// a complete picture). Returns `target_path`. Throws std::runtime_error /
// std::filesystem::filesystem_error when a folder cannot be created, the picture cannot
// be drawn or the file cannot be written.
std::filesystem::path _generate_demo_artwork(const std::filesystem::path& target_path);
