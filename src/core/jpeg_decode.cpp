#include "core/jpeg_decode.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/jpeg_errors.h"
// After jpeglib.h: the message codes.
#include <jerror.h>

namespace vantoline_core {

namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opened by the name the file system gave: native bytes here, wide characters on
// Windows, never a round trip through UTF-8 that a Latin-1 name would not survive.
FilePtr open_for_reading(const fs::path& path) {
#ifdef _WIN32
    std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (f == nullptr) {
        const int err = errno;
        throw std::runtime_error(std::string("cannot open the file (") +
                                 (err != 0 ? std::strerror(err) : "unknown error") + ")");
    }
    return FilePtr(f);
}

// Warnings (level < 0) about damaged data end the decoding at once, so a header that
// claims a huge picture over a few bytes of data costs nothing; every other message is
// dropped (libjpeg's default prints to stderr).
void on_message(j_common_ptr cinfo, int level) {
    if (level < 0) {
        if (is_corrupt_jpeg_warning(cinfo->err->msg_code)) {
            jump_on_jpeg_error(cinfo);
        }
        ++cinfo->err->num_warnings;
    }
}

// libjpeg's state and the open file of one decoding, released on every path.
struct Decompression {
    jpeg_decompress_struct cinfo{};
    JpegErrorJump errors;
    FilePtr file;

    Decompression(const Decompression&) = delete;
    Decompression& operator=(const Decompression&) = delete;
    explicit Decompression(FilePtr f) : file(std::move(f)) {
        cinfo.err = jump_on_jpeg_errors(errors);
        errors.pub.emit_message = on_message;
    }
    // Safe whether or not creation got as far as allocating anything.
    ~Decompression() { jpeg_destroy_decompress(&cinfo); }
};

constexpr int kRowsPerRead = 16;

// Every libjpeg call runs inside this one frame, under its setjmp: libjpeg's longjmp
// then crosses only libjpeg's own C frames, and this frame holds nothing that needs
// destroying. Returns false when libjpeg stopped the decoding (its message is in
// `d.errors`); exceptions of the sink pass through.
bool run_decoding(Decompression& d, int scale_denom, JpegRowSink& sink) {
    jpeg_decompress_struct* cinfo = &d.cinfo;
    if (setjmp(d.errors.jump) != 0) {
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_stdio_src(cinfo, d.file.get());
    jpeg_read_header(cinfo, TRUE);
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned>(scale_denom);
    // Four-component files come out as CMYK, whether stored as CMYK or YCCK.
    if (cinfo->num_components == 4) {
        cinfo->out_color_space = JCS_CMYK;
    }
    jpeg_start_decompress(cinfo);
    // Adobe's writers store CMYK inverted (0 = full ink) and say so with their marker.
    const bool inverted = cinfo->out_color_space == JCS_CMYK && cinfo->saw_Adobe_marker;
    const int width = static_cast<int>(cinfo->output_width);
    const int height = static_cast<int>(cinfo->output_height);
    const int bands = cinfo->output_components;
    sink.begin(width, height, bands);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * bands;
    JSAMPROW rows[kRowsPerRead];
    while (cinfo->output_scanline < cinfo->output_height) {
        const int y = static_cast<int>(cinfo->output_scanline);
        const int n = std::min(kRowsPerRead, height - y);
        for (int i = 0; i < n; ++i) {
            rows[i] = sink.row(y + i);
        }
        const int got = static_cast<int>(jpeg_read_scanlines(cinfo, rows, n));
        if (inverted) {
            for (int i = 0; i < got; ++i) {
                for (std::size_t b = 0; b < row_bytes; ++b) {
                    rows[i][b] = static_cast<JSAMPLE>(255 - rows[i][b]);
                }
            }
        }
        sink.rows_done(y + got);
    }
    // Reads the rest of the data up to the end-of-image marker: a decoder that lost its
    // place in the coded data shows here as bytes left over before the marker.
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

bool is_corrupt_jpeg_warning(int code) {
    switch (code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            return true;
        default:
            return false;
    }
}

void decode_jpeg(const fs::path& path, int scale_denom, JpegRowSink& sink) {
    if (scale_denom != 1 && scale_denom != 2 && scale_denom != 4 && scale_denom != 8) {
        throw std::invalid_argument("JPEG scale must be 1/1, 1/2, 1/4 or 1/8");
    }
    Decompression d(open_for_reading(path));
    if (!run_decoding(d, scale_denom, sink)) {
        throw std::runtime_error(d.errors.message);
    }
}

}  // namespace vantoline_core
