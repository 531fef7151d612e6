// Shared small rules: rounding, UTF-8 code points, white space, name lengths, decimal
// numbers as text, atomic file writes.
// Every place that needs one of these rules calls the helper here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantoline_core {

using Bytes = std::vector<std::uint8_t>;

// Rounds to the nearest whole number, halves to the even neighbour (16.5 -> 16,
// 27.5 -> 28). Values outside the int range are clamped.
int round_half_even(double value);

// Integer division rounding toward minus infinity ("div"). b must not be 0.
int floor_div(int a, int b);

// Decodes UTF-8 into code points; an invalid byte becomes U+FFFD.
std::u32string utf8_decode(std::string_view text);

// Encodes code points as UTF-8.
std::string utf8_encode(std::u32string_view code_points);

// Number of code points in a UTF-8 text.
std::size_t utf8_length(std::string_view text);

// The first `count` code points of a UTF-8 text (never splits a character).
std::string utf8_prefix(std::string_view text, std::size_t count);

// True when the code point counts as white space in the Unicode sense (the set
// U+0009..U+000D, U+001C..U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t cp);

// The text with Unicode white space removed at both ends.
std::string strip_unicode_whitespace(std::string_view text);

// Longest name of one file or folder the file systems take: 255 bytes of UTF-8 on
// POSIX, 255 UTF-16 code units on Windows.
inline constexpr std::size_t MAX_NAME_UNITS = 255;

// Length of a UTF-8 file or folder name in the units MAX_NAME_UNITS counts.
std::size_t name_units(std::string_view name);

// The longest start of the UTF-8 `head`, in whole code points, after which `tail_units`
// more units still fit MAX_NAME_UNITS; `head` unchanged when it fits. Names that join a
// free part (a title) to a fixed one (a suffix) shorten the free part only.
std::string fit_name_head(std::string_view head, std::size_t tail_units);

// `value` with exactly `decimals` digits after a full stop ("47.7"), whatever the
// locale; rounded to nearest like printf's "%.*f". Non-finite values give "inf"/"nan".
std::string format_decimal(double value, int decimals);

// ASCII lower case; other bytes unchanged.
std::string to_lower_ascii(std::string_view text);

// Writes `data` to `target` so that the final name only ever holds complete content:
// the bytes go to a temporary file in the same folder, are flushed and the file is
// renamed over `target`. On failure the temporary file is removed and a
// std::runtime_error naming `target` is thrown; an existing `target` is untouched.
void atomic_write_file(const std::filesystem::path& target, std::span<const std::uint8_t> data);

// Asks the system to back the not yet written memory [data, data + size) with huge
// pages where it offers them (2 MB on x86-64 Linux; only the whole aligned runs
// inside the block). A fresh buffer of several megabytes is otherwise mapped in 4 KB
// pages, one fault each as it is first written, which for the decoded sources, encoded
// prints and archive entries of an export was most of the kernel's share of the work.
// Only advice: where the system has no such pages or declines, nothing changes.
void advise_huge_pages(void* data, std::size_t size);

// Gives `bytes` room for at least `size` bytes, advised as above.
void reserve_large(Bytes& bytes, std::size_t size);

// Path as UTF-8 text (generic form is not applied; native separators kept).
std::string path_to_utf8(const std::filesystem::path& path);

// UTF-8 text as a path.
std::filesystem::path utf8_to_path(std::string_view text);

// The name to hand a C library that opens files by a narrow name (libvips, GLib): the
// file system's own bytes on POSIX, valid UTF-8 or not (a Latin-1 name from an old
// archive opens as it is), and UTF-8 on Windows, GLib's file-name encoding there.
std::string native_file_name(const std::filesystem::path& path);

}  // namespace vantoline_core
