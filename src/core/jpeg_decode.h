// Decoding JPEG pixel data with libjpeg itself. libvips' loader stops reading at the
// last row it needs and passes on only the first of libjpeg's warnings, so coded data
// that is cut short or damaged (a segment that ends early, a decoder that lost its
// place and leaves bytes over before the next marker) can pass as a picture of grey or
// garbled blocks. Here every warning is seen, damaged data stops the decoding at its
// first sign, and the file is read to its end-of-image marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vantoline_core {

// Receives a decoded picture row by row.
class JpegRowSink {
  public:
    JpegRowSink() = default;
    JpegRowSink(const JpegRowSink&) = delete;
    JpegRowSink& operator=(const JpegRowSink&) = delete;
    virtual ~JpegRowSink() = default;
    // Called once before any row with the output size and band count (1 grey, 3 RGB,
    // 4 CMYK with ink amounts, 255 = full ink). May throw to stop the decoding.
    virtual void begin(int width, int height, int bands) = 0;
    // Where row `y` (0 at the top) is to be written: width x bands bytes that stay valid
    // until decode_jpeg returns (a sink that keeps no rows may hand out one buffer for
    // every row). May throw to stop the decoding.
    virtual std::uint8_t* row(int y) = 0;
    // Called as rows complete: rows [0, rows) are written and stay as they are. A sink
    // may let readers start on them; the default ignores it. May throw to stop the
    // decoding.
    virtual void rows_done(int rows) { (void)rows; }
};

// Keeps no row: a JPEG decoded at 1/8 scale into it still has every coded byte read and
// checked (only the inverse DCT gets cheaper), in one row of memory.
class DiscardRows final : public JpegRowSink {
  public:
    void begin(int width, int /*height*/, int bands) override {
        row_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(bands));
    }
    std::uint8_t* row(int /*y*/) override { return row_.data(); }

  private:
    std::vector<std::uint8_t> row_;
};

// True for the libjpeg warnings that mean the image data is missing or corrupt: a
// segment or the file ending early, bytes over before a marker, a bad Huffman or
// arithmetic code, a wrong restart marker, inconsistent scans. Warnings about
// metadata (an unknown JFIF revision or Adobe transform, a damaged ICC marker) are
// harmless and answer false.
bool is_corrupt_jpeg_warning(int libjpeg_message_code);

// Decodes the JPEG at `path` at 1/`scale_denom` of its size (1, 2, 4 or 8) into `sink`,
// top to bottom, then reads on to the end-of-image marker. Throws std::runtime_error
// with libjpeg's own message at the first error or corrupt-data warning, before the
// rest of the file is decoded; harmless warnings are ignored. Prints nothing. Runs on
// any thread.
void decode_jpeg(const std::filesystem::path& path, int scale_denom, JpegRowSink& sink);

}  // namespace vantoline_core
