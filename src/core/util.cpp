/*
 * Text helpers here decode UTF-8 to code points, work on those and encode the result again, so
 * cuts fall between characters and malformed bytes come back as U+FFFD. Name fitting builds on
 * them and in turn supplies the temporary names for the file writer, which fills a sibling file
 * and renames it over the target. The rest is rounding, number formatting, path conversion and
 * memory advice. The only state kept between calls is an atomic counter that helps make temporary
 * names distinct.
 */
#include "core/util.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/mman.h>
#endif
#endif

namespace vantoline_core {

int round_half_even(double value) {
    // nearbyint honours the current rounding mode, which is round-to-nearest-even
    // unless someone changed it; std::round would send halves away from zero.
    const double r = std::nearbyint(value);
    // The negated comparison also catches NaN, which compares false with everything and so returns
    // INT_MIN. Both bounds must be checked before the cast, because converting an out-of-range
    // double to int is undefined.
    if (!(r > static_cast<double>(INT_MIN))) {
        return INT_MIN;
    }
    if (!(r < static_cast<double>(INT_MAX))) {
        return INT_MAX;
    }
    return static_cast<int>(r);
}

int floor_div(int a, int b) {
    int q = a / b;
    // Division truncates toward zero, so only an inexact quotient of operands with opposite signs
    // needs lowering: -7 / 2 gives -3 with remainder -1 and becomes -4, while -6 / 2 stays -3.
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

std::u32string utf8_decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // A sequence cut off by the end of the text is rejected here, before the loop below would
        // read past the end.
        if (i + len > n) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        bool ok = true;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Only the lead byte is consumed on failure, so the following bytes are examined afresh
        // and a valid character after a broken one survives. E2 82 41 gives U+FFFD, U+FFFD, 'A'.
        // The minimum per length rejects C0 80, which decodes to 0 although two bytes must mean at
        // least 0x80.
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Does no validity check of its own: surrogates or values past U+10FFFF would be written as
// malformed UTF-8, so pass code points such as utf8_decode yields. U+20AC takes the three-byte
// branch and becomes E2 82 AC.
std::string utf8_encode(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    return utf8_decode(text).size();
}

std::string utf8_prefix(std::string_view text, std::size_t count) {
    const std::u32string cps = utf8_decode(text);
    // Even an uncut text goes through the encoder, so malformed input is returned with U+FFFD in
    // place of its bad bytes, three bytes for each.
    if (cps.size() <= count) {
        return utf8_encode(cps);
    }
    return utf8_encode(std::u32string_view(cps).substr(0, count));
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string strip_unicode_whitespace(std::string_view text) {
    const std::u32string cps = utf8_decode(text);
    std::size_t b = 0;
    std::size_t e = cps.size();
    while (b < e && is_unicode_space(cps[b])) {
        ++b;
    }
    // The bound is b, not 0: for a text of white space alone the first loop has already reached e,
    // and the result is empty.
    while (e > b && is_unicode_space(cps[e - 1])) {
        --e;
    }
    return utf8_encode(std::u32string_view(cps).substr(b, e - b));
}

namespace {

// Units of one code point: its UTF-8 bytes, or its UTF-16 code units on Windows.
std::size_t code_point_units(char32_t cp) {
#ifdef _WIN32
    return cp >= 0x10000 ? 2 : 1;
#else
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
#endif
}

}  // namespace

std::size_t name_units(std::string_view name) {
#ifdef _WIN32
    std::size_t units = 0;
    for (const char32_t cp : utf8_decode(name)) {
        units += code_point_units(cp);
    }
    return units;
#else
    return name.size();
#endif
}

std::string fit_name_head(std::string_view head, std::size_t tail_units) {
    // A head that fits is returned byte for byte; only a shortened one is decoded and encoded
    // again.
    if (name_units(head) + tail_units <= MAX_NAME_UNITS) {
        return std::string(head);
    }
    // The min keeps the unsigned subtraction from wrapping when the tail alone exceeds the limit;
    // room is then 0 and the result empty. With a tail of 10 units room is 245, which on POSIX
    // holds 81 three-byte characters (243 bytes), as an 82nd would need 246.
    const std::size_t room = MAX_NAME_UNITS - std::min(tail_units, MAX_NAME_UNITS);
    const std::u32string cps = utf8_decode(head);
    std::size_t units = 0;
    std::size_t count = 0;
    while (count < cps.size() && units + code_point_units(cps[count]) <= room) {
        units += code_point_units(cps[count]);
        ++count;
    }
    return utf8_encode(std::u32string_view(cps).substr(0, count));
}

std::string format_decimal(double value, int decimals) {
    // to_chars never consults the locale, unlike printf and streams: under a
    // decimal-comma locale they would write "47,7". Room for DBL_MAX in full.
    decimals = std::clamp(decimals, 0, 100);
    // The largest double has 309 digits before the point; with sign and point that makes 311, so
    // 320 plus the decimals suffices.
    std::string text(320 + static_cast<std::size_t>(decimals), '\0');
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::fixed, decimals);
    text.resize(ec == std::errc() ? static_cast<std::size_t>(end - text.data()) : 0);
    return text;
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// Going through char8_t marks the bytes as UTF-8; a plain char string would be read in the
// system's narrow encoding on Windows.
std::filesystem::path utf8_to_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string native_file_name(const std::filesystem::path& path) {
#ifdef _WIN32
    return path_to_utf8(path);
#else
    return path.native();
#endif
}

namespace {

// The file must be in the target's own folder, since a rename cannot cross file systems. The
// suffix has 18 characters and the leading dot adds one, which leaves 236 units for the target's
// name.
std::filesystem::path temp_sibling(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%08x%04x.part", rd() ^ static_cast<unsigned>(stamp),
                  counter.fetch_add(1) & 0xFFFFu);
    // The temporary name fits wherever the final one does: a name near the length
    // limit gives up the end of its own part, never the random part.
    const std::string hidden =
        "." + fit_name_head(path_to_utf8(target.filename()), name_units(suffix) + 1) + suffix;
    return target.parent_path() / utf8_to_path(hidden);
}

[[noreturn]] void fail_write(const std::filesystem::path& target, int err) {
    throw std::runtime_error("Could not write " + path_to_utf8(target) + ": " +
                             std::generic_category().message(err));
}

}  // namespace

void atomic_write_file(const std::filesystem::path& target, std::span<const std::uint8_t> data) {
    const std::filesystem::path tmp = temp_sibling(target);
#ifdef _WIN32
    std::FILE* f = _wfopen(tmp.c_str(), L"wbx");
    if (f == nullptr) {
        fail_write(target, errno);
    }
    const std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), f);
    const int write_err = (written != data.size() || std::fflush(f) != 0) ? errno : 0;
    const int close_err = (std::fclose(f) != 0) ? errno : 0;
    if (write_err != 0 || close_err != 0) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        fail_write(target, write_err != 0 ? write_err : close_err);
    }
#else
    // O_EXCL makes the open fail if the name already exists, so another writer's temporary file is
    // never truncated.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        fail_write(target, errno);
    }
    std::size_t off = 0;
    int err = 0;
    // A write may accept fewer bytes than asked: if 4 of 10 are taken, the next round offers the 6
    // from offset 4. An interrupted call is repeated, and a return of 0 becomes EIO because it
    // would otherwise loop forever.
    while (off < data.size()) {
        const ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            break;
        }
        if (n == 0) {
            err = EIO;
            break;
        }
        off += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on incomplete content.
    if (err == 0 && ::fdatasync(fd) != 0) {
        err = errno;
    }
    // The descriptor is closed on every path, but a close error counts only when nothing failed
    // earlier, so the first cause is reported.
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(tmp.c_str());
        fail_write(target, err);
    }
#endif
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        // A separate error code keeps the cleanup from overwriting the rename's error, which is
        // still to be reported.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        fail_write(target, ec.value());
    }
}

void advise_huge_pages(void* data, std::size_t size) {
#ifdef __linux__
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    // From 4 MiB up, a block contains at least one whole aligned 2 MiB run wherever it starts.
    if (size < 2 * kHugePage) {
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down, so memory next to the block is never included. A 5
    // MiB block starting at 3 MiB gives the run from 4 to 8 MiB.
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

// Call this before filling the vector, as pages already written gain little from the advice. The
// size stays unchanged, which is why the capacity is passed on.
void reserve_large(Bytes& bytes, std::size_t size) {
    bytes.reserve(size);
    advise_huge_pages(bytes.data(), bytes.capacity());
}

}  // namespace vantoline_core
