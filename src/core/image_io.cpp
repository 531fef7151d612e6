#include "core/image_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QFile>
#include <QImage>
#include <QImageReader>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/jpeg_decode.h"
#include "core/memory_image.h"
#include "core/qt_image_bridge.h"
#include "core/util.h"
#include "core/vips_messages.h"

namespace vantoline_core {

namespace fs = std::filesystem;

namespace {

enum class SourceFormat { jpeg, png, webp, tiff, bmp };

constexpr std::size_t kSignatureBytes = 12;

// The loader is picked from the file's first bytes, not its suffix, and only among the
// five formats the system accepts: a renamed file still opens with the right decoder,
// and nothing else (SVG, PDF, ImageMagick's many formats) is ever handed a user's file.
SourceFormat sniff_format(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        throw std::runtime_error(std::string("cannot open the file (") +
                                 (err != 0 ? std::strerror(err) : "unknown error") + ")");
    }
    std::array<unsigned char, kSignatureBytes> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return got >= at + magic.size() &&
               std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
    };
    if (starts("\xFF\xD8\xFF")) {
        return SourceFormat::jpeg;
    }
    if (starts("\x89PNG\r\n\x1A\n")) {
        return SourceFormat::png;
    }
    if (starts("RIFF") && starts("WEBP", 8)) {
        return SourceFormat::webp;
    }
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
        starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4))) {
        return SourceFormat::tiff;
    }
    if (starts("BM")) {
        return SourceFormat::bmp;
    }
    throw std::runtime_error("not a JPEG, PNG, WebP, TIFF or BMP file");
}

const char* loader_name(SourceFormat format) {
    switch (format) {
        case SourceFormat::jpeg:
            return "jpegload";
        case SourceFormat::png:
            return "pngload";
        case SourceFormat::webp:
            return "webpload";
        case SourceFormat::tiff:
            return "tiffload";
        case SourceFormat::bmp:
            break;
    }
    throw std::logic_error("BMP has no libvips loader here");
}

// libvips keeps one error buffer for the whole process, and VError copies all of it,
// including messages other operations (or the other decoding thread) left behind. Each
// call notes what was already there, keeps only what its own failure added, and clears
// the buffer so the next failure starts clean. The warnings libvips logs on this thread
// meanwhile are collected too: when a failure leaves no error text of its own, they are
// the file's reason; otherwise they are dropped with the rest of libvips' chatter.
class VipsErrorScope {
  public:
    VipsErrorScope() {
        // Successful reads leave their warnings' text in the buffer too (a JPEG header
        // with an unknown JFIF revision, each time it is read), and the buffer has a fixed
        // size: once full, a failure's own words would no longer fit. A long buffer is
        // cleared first; at worst a failure on another thread at that moment reads as the
        // warnings it logged.
        constexpr std::size_t kLongBuffer = 2048;
        if (std::strlen(vips_error_buffer()) > kLongBuffer) {
            vips_error_clear();
        }
        before_ = vips_error_buffer();
    }

    [[noreturn]] void rethrow(const vips::VError& error) const {
        std::unique_ptr<char, decltype(&g_free)> now(vips_error_buffer_copy(), &g_free);
        std::string text = now != nullptr ? now.get() : "";
        if (text.starts_with(before_)) {
            text.erase(0, before_.size());
        }
        if (strip_unicode_whitespace(text).empty()) {
            text.clear();
            for (const std::string& warning : warnings_.warnings()) {
                text += warning + "\n";
            }
        }
        if (text.empty()) {
            text = error.what();
        }
        throw std::runtime_error(tidy(text));
    }

  private:
    // Decoders often repeat one complaint per strip; one mention of each line reads
    // better in a warning list.
    static std::string tidy(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            std::string line = strip_unicode_whitespace(text.substr(start, end - start));
            if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
                lines.push_back(std::move(line));
            }
            start = end + 1;
        }
        std::string out;
        for (const auto& line : lines) {
            out += out.empty() ? line : "; " + line;
        }
        return out.empty() ? "unknown decoding error" : out;
    }

    std::string before_;
    VipsWarningCollector warnings_;
};

// Runs a libvips operation without its operation cache. A cached loader would hand back
// the pixels and size of a file as it was when first opened, even after the user has
// replaced it on disk.
void call_uncached(const char* name, vips::VOption* options) {
    VipsOperation* op = vips_operation_new(name);
    if (op == nullptr) {
        delete options;
        throw vips::VError();
    }
    options->set_operation(op);
    if (vips_object_build(VIPS_OBJECT(op)) != 0) {
        vips_object_unref_outputs(VIPS_OBJECT(op));
        g_object_unref(op);
        delete options;
        throw vips::VError();
    }
    options->get_operation(op);
    delete options;
    g_object_unref(op);
}

// Opens a file with its libvips loader. Only the header is read here; pixels are decoded
// when the returned image is first pulled. Truncation and decoding errors are fatal so
// that damaged data fails instead of being padded with grey.
vips::VImage open_with_vips(const fs::path& path, SourceFormat format) {
    const std::string filename = native_file_name(path);
    vips::VImage out;
    vips::VOption* options = vips::VImage::option();
    options->set("filename", filename.c_str())
        ->set("out", &out)
        ->set("access", VIPS_ACCESS_SEQUENTIAL)
        ->set("fail_on", VIPS_FAIL_ON_ERROR);
    call_uncached(loader_name(format), options);
    return out;
}

int orientation_of(const vips::VImage& image) {
    if (image.get_typeof(VIPS_META_ORIENTATION) == 0) {
        return 1;
    }
    return image.get_int(VIPS_META_ORIENTATION);
}

// Orientations 5 to 8 turn the picture by a quarter turn.
ImageSize oriented_size(const vips::VImage& image) {
    const int o = orientation_of(image);
    if (o >= 5 && o <= 8) {
        return {image.height(), image.width()};
    }
    return {image.width(), image.height()};
}

void check_pixel_limit(ImageSize size, std::int64_t max_pixels) {
    if (static_cast<std::int64_t>(size.width) * size.height > max_pixels) {
        throw PixelLimitExceeded(size, max_pixels);
    }
}

// Pulls every pixel through the pipeline on the calling thread, top to bottom. libvips'
// thread pool can lose a decoder's failure when several workers wait on the same strip
// of a sequential loader (a truncated file then "succeeds" with padded pixels); one
// puller sees every failure. The decoders themselves are serial, so nothing is lost.
constexpr int kStripRows = 64;

template <typename RowSink>
void pull_rows(const vips::VImage& image, RowSink&& sink) {
    vips::VRegion region = vips::VRegion::new_from_image(image);
    const int w = image.width();
    const int h = image.height();
    for (int top = 0; top < h; top += kStripRows) {
        const int rows = std::min(kStripRows, h - top);
        region.prepare(0, top, w, rows);
        sink(region, top, rows);
    }
}

// Decodes `image` completely into a memory image with the same header and metadata
// (ICC profile, EXIF, resolution, ...). Pixels are computed straight into the new
// image's buffer, strip by strip, on the calling thread (see pull_rows), each strip
// told to `progress` when given.
vips::VImage materialize(const vips::VImage& image, const DecodeProgress& progress = {}) {
    vips::VImage out = new_memory_image_like(image);
    vips::VRegion source = vips::VRegion::new_from_image(image);
    const VipsRect whole{0, 0, image.width(), image.height()};
    vips::VRegion target = vips::VRegion::new_from_image(out);
    if (vips_region_image(target.get_region(), &whole) != 0) {
        throw vips::VError();
    }
    if (progress) {
        progress(out, 0);
    }
    for (int top = 0; top < whole.height; top += kStripRows) {
        VipsRect strip{0, top, whole.width, std::min(kStripRows, whole.height - top)};
        if (vips_region_prepare_to(source.get_region(), target.get_region(), &strip, 0, top) != 0) {
            throw vips::VError();
        }
        if (progress) {
            progress(out, top + strip.height);
        }
    }
    return out;
}

// Qt refuses any image above a process-wide allocation limit (128 MB by default), far
// below a 120 MP artwork. Our own limit is checked per call from the header before Qt
// reads a pixel, so Qt's is only raised to what the current read needs, and never
// lowered: lowering it could break a read running on the other thread.
void allow_qt_allocation(ImageSize size) {
    static std::mutex mutex;
    const std::int64_t bytes = static_cast<std::int64_t>(size.width) * size.height * 4;
    const int needed_mb = static_cast<int>(bytes / (1024 * 1024)) + 1;
    const std::lock_guard lock(mutex);
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < needed_mb) {
        QImageReader::setAllocationLimit(needed_mb);
    }
}

std::int64_t file_size_or(const fs::path& path, std::int64_t fallback) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? fallback : static_cast<std::int64_t>(size);
}

std::uint32_t read_le(const unsigned char* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// What the reading code needs from a BMP's file and info headers.
struct BmpHeader {
    std::uint32_t pixel_offset = 0;
    ImageSize size;  // rows counted whichever way they are stored
    std::uint32_t bit_count = 0;
    std::uint32_t compression = 0;
};

constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpRle8 = 1;
constexpr std::uint32_t kBmpRle4 = 2;
constexpr std::uint32_t kBmpBitfields = 3;

// The size comes from the header itself: Qt's reader reports a top-down bitmap
// (negative height) as an invalid size, although it reads its rows the right way up.
BmpHeader read_bmp_header(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 34> h{};
    in.read(reinterpret_cast<char*>(h.data()), h.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    constexpr std::size_t kCoreEnd = 26;  // OS/2 core header: 16-bit sizes, no compression
    if (got < kCoreEnd) {
        throw std::runtime_error("BMP header is truncated");
    }
    BmpHeader header;
    header.pixel_offset = read_le(&h[10], 4);
    const std::uint32_t dib_size = read_le(&h[14], 4);
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (dib_size == 12) {
        width = read_le(&h[18], 2);
        height = read_le(&h[20], 2);
        header.bit_count = read_le(&h[24], 2);
    } else if (dib_size >= 40) {
        if (got < h.size()) {
            throw std::runtime_error("BMP header is truncated");
        }
        width = static_cast<std::int32_t>(read_le(&h[18], 4));
        height = static_cast<std::int32_t>(read_le(&h[22], 4));
        header.bit_count = read_le(&h[28], 2);
        header.compression = read_le(&h[30], 4);
    } else {
        throw std::runtime_error("BMP header: unknown header size " + std::to_string(dib_size));
    }
    height = height < 0 ? -height : height;  // negative: rows stored top row first
    if (width <= 0 || height <= 0 || height > INT32_MAX) {
        throw std::runtime_error("BMP header: invalid image size");
    }
    header.size = {static_cast<int>(width), static_cast<int>(height)};
    return header;
}

// Follows run-length codes (RLE8, or RLE4 with two pixels a byte) from `in` without
// decoding a pixel, and says whether they reach the end of the picture before the data
// runs out. Skips ("delta" codes) count as reaching the rows they skip.
bool run_lengths_reach_the_end(std::istream& in, const BmpHeader& header) {
    const bool four_bit = header.compression == kBmpRle4;
    const std::int64_t width = header.size.width;
    const std::int64_t rows = header.size.height;
    std::streambuf& data = *in.rdbuf();
    constexpr int kEnd = std::char_traits<char>::eof();
    std::array<char, 256> literal{};
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (;;) {
        const int count = data.sbumpc();
        const int code = data.sbumpc();
        if (count == kEnd || code == kEnd) {
            return false;
        }
        if (count > 0) {
            x += count;
            continue;
        }
        switch (code) {
            case 0:  // end of row
                x = 0;
                if (++y >= rows) {
                    return true;
                }
                break;
            case 1:  // end of picture: complete only on the last row, filled
                return y >= rows || (y == rows - 1 && x >= width);
            case 2: {  // skip right and up
                const int dx = data.sbumpc();
                const int dy = data.sbumpc();
                if (dx == kEnd || dy == kEnd) {
                    return false;
                }
                x += dx;
                y += dy;
                if (y >= rows) {
                    return true;
                }
                break;
            }
            default: {  // `code` pixels given literally, padded to an even byte count
                std::streamsize bytes = four_bit ? (code + 1) / 2 : code;
                bytes += bytes % 2;
                if (data.sgetn(literal.data(), bytes) != bytes) {
                    return false;
                }
                x += code;
                break;
            }
        }
    }
}

// Qt's BMP reader stops quietly at the end of short pixel data and returns the rows it
// never read as blank pixels. A complete file holds every row of a fixed size, or run-
// length codes that reach the last row; both are checked before Qt decodes anything,
// so a short BMP fails like a truncated JPEG and a header that claims a huge picture
// over a few bytes of data costs no decoding.
void check_bmp_complete(const fs::path& path, const BmpHeader& header) {
    const std::int64_t rows = header.size.height;
    if (header.compression == kBmpRgb || header.compression == kBmpBitfields) {
        const std::int64_t row =
            (static_cast<std::int64_t>(header.size.width) * header.bit_count + 31) / 32 * 4;
        const std::int64_t needed = static_cast<std::int64_t>(header.pixel_offset) + row * rows;
        if (file_size_or(path, 0) < needed) {
            throw std::runtime_error("BMP pixel data is truncated");
        }
    } else if (header.compression == kBmpRle8 || header.compression == kBmpRle4) {
        std::ifstream in(path, std::ios::binary);
        if (!in.seekg(header.pixel_offset) || !run_lengths_reach_the_end(in, header)) {
            throw std::runtime_error("BMP pixel data is truncated");
        }
    }
    // Any other compression is Qt's to refuse.
}

// Qt names files by QString, which cannot hold a POSIX file name that is not valid
// UTF-8 (a Latin-1 name from an old archive); so the file is opened here by the name
// the file system gave and handed to Qt as an open device.
void open_for_qt(QFile& file, const fs::path& path) {
#ifdef _WIN32
    file.setFileName(QString::fromStdWString(path.native()));
    if (file.open(QIODevice::ReadOnly)) {
        return;
    }
    const std::string reason = file.errorString().toStdString();
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int err = errno;
    if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    const std::string reason = std::strerror(err);
#endif
    throw std::runtime_error("cannot open the file (" + reason + ")");
}

QImage read_bmp(const fs::path& path, std::int64_t max_pixels) {
    const BmpHeader header = read_bmp_header(path);
    check_pixel_limit(header.size, max_pixels);
    check_bmp_complete(path, header);
    allow_qt_allocation(header.size);
    QFile file;
    open_for_qt(file, path);
    QImageReader reader(&file, "bmp");
    QImage image;
    if (!reader.read(&image)) {
        throw std::runtime_error("BMP data: " + reader.errorString().toStdString());
    }
    if (image.width() != header.size.width || image.height() != header.size.height) {
        throw std::runtime_error("BMP data: the picture does not match its header");
    }
    return image;
}

// Writes a JPEG's rows straight into a memory image that carries the fields and
// metadata of libvips' reading of its header (ICC profile, EXIF, resolution,
// orientation), as if libvips had decoded it.
class RowsIntoImage final : public JpegRowSink {
  public:
    // Rows are told to `progress` (when given) as they complete, every kStripRows.
    RowsIntoImage(const vips::VImage& header, const DecodeProgress& progress)
        : header_(header), progress_(progress) {}

    void begin(int width, int height, int bands) override {
        if (width != header_.width() || height != header_.height() || bands != header_.bands() ||
            header_.format() != VIPS_FORMAT_UCHAR) {
            throw std::runtime_error("the JPEG decoder and its header disagree on the picture");
        }
        image_ = new_memory_image_like(header_);
        if (progress_) {
            progress_(image_, 0);
        }
    }
    std::uint8_t* row(int y) override { return VIPS_IMAGE_ADDR(image_.get_image(), 0, y); }
    void rows_done(int rows) override {
        if (progress_ && rows - told_ >= kStripRows) {
            told_ = rows;
            progress_(image_, rows);
        }
    }

    // The decoded image; tells `progress` that every row is complete.
    const vips::VImage& finish() {
        if (progress_) {
            progress_(image_, image_.height());
        }
        return image_;
    }

  private:
    vips::VImage header_;
    const DecodeProgress& progress_;
    vips::VImage image_;
    int told_ = 0;  // rows last told to progress_
};

// The preview is drawn without colour management: an artwork with its own RGB profile
// (Display P3, Adobe RGB) is shown converted to sRGB through it and carries no profile
// afterwards, so that the matte drawn around it takes its sRGB code as it is, like the
// screen shows it. A profile that cannot be used leaves the pixels as they are.
vips::VImage as_displayed(const vips::VImage& image) {
    if (image.get_typeof(VIPS_META_ICC_NAME) == 0) {
        return image;
    }
    vips::VImage out = image;
    try {
        out = image.icc_transform("srgb",
                                  vips::VImage::option()->set("embedded", true)->set("depth", 8));
    } catch (const vips::VError&) {
    }
    // A fresh copy: the transform's result may be shared through libvips' cache.
    out = out.copy();
    out.remove(VIPS_META_ICC_NAME);
    return out;
}

// 8-bit sRGB with 3 bands, or 4 when there is alpha, whatever the source was (grey,
// 16-bit, CMYK already imported by the thumbnailer).
vips::VImage to_rgb8(vips::VImage image) {
    if (image.bands() <= 2 && image.interpretation() != VIPS_INTERPRETATION_B_W &&
        image.interpretation() != VIPS_INTERPRETATION_GREY16) {
        image = image.copy(vips::VImage::option()->set(
            "interpretation", image.format() == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_GREY16
                                                                   : VIPS_INTERPRETATION_B_W));
    }
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB) {
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    }
    if (image.format() != VIPS_FORMAT_UCHAR) {
        image = image.cast(VIPS_FORMAT_UCHAR);
    }
    const bool alpha = image.has_alpha();
    const int keep = alpha ? 4 : 3;
    if (image.bands() > keep) {
        vips::VImage colour = image.extract_band(0, vips::VImage::option()->set("n", 3));
        image = alpha ? colour.bandjoin(image.extract_band(image.bands() - 1)) : colour;
    }
    return image;
}

// What load_preview_proxy_image makes of a file's picture once the thumbnailer has
// shrunk it: 8-bit RGB or RGBA, as displayed.
vips::VImage as_proxy_pixels(const vips::VImage& thumb) {
    return materialize(as_displayed(to_rgb8(thumb)));
}

// `header` as libvips would report a JPEG opened to shrink by `scale` on load (libjpeg
// rounds a scaled side up), so that a decoding at that scale fills an image like it.
vips::VImage scaled_header(const vips::VImage& header, int scale) {
    vips::VImage out;
    call_uncached("copy", vips::VImage::option()
                              ->set("in", header)
                              ->set("out", &out)
                              ->set("width", (header.width() + scale - 1) / scale)
                              ->set("height", (header.height() + scale - 1) / scale));
    return out;
}

// Hands `reduced` (a verified reduced decode, still as the file stores it) to `sink`
// after the steps the proxy takes: the thumbnailer turns it upright and imports its
// colours as it does for the proxy, here without shrinking, then the proxy's own
// conversion. Only the caller's copy depends on this, so a failure just leaves it
// without one.
void hand_back_reduced(const vips::VImage& reduced, const ReducedPictureSink& sink) {
    vips::VImage picture;
    try {
        const int box = std::max(reduced.width(), reduced.height());
        vips::VImage upright;
        call_uncached("thumbnail_image", vips::VImage::option()
                                             ->set("in", reduced)
                                             ->set("out", &upright)
                                             ->set("width", box)
                                             ->set("height", box)
                                             ->set("size", VIPS_SIZE_DOWN));
        picture = as_proxy_pixels(upright);
    } catch (const std::exception&) {
        return;
    }
    sink(picture);
}

}  // namespace

PixelLimitExceeded::PixelLimitExceeded(ImageSize oriented_size, std::int64_t limit)
    : std::runtime_error("image of " + std::to_string(oriented_size.width) + "x" +
                         std::to_string(oriented_size.height) + " pixels exceeds the limit of " +
                         std::to_string(limit) + " pixels"),
      size(oriented_size) {}

ImageSize read_image_size(const fs::path& path) {
    const SourceFormat format = sniff_format(path);
    if (format == SourceFormat::bmp) {
        return read_bmp_header(path).size;  // BMP carries no orientation
    }
    const VipsErrorScope errors;
    try {
        return oriented_size(open_with_vips(path, format));
    } catch (const vips::VError& e) {
        errors.rethrow(e);
    }
}

ImageSize verify_image(const fs::path& path, std::int64_t max_pixels,
                       const ReducedPictureSink& on_reduced) {
    const SourceFormat format = sniff_format(path);
    if (format == SourceFormat::bmp) {
        const QImage image = read_bmp(path, max_pixels);
        return {image.width(), image.height()};
    }
    const VipsErrorScope errors;
    try {
        const vips::VImage header = open_with_vips(path, format);
        const ImageSize size = oriented_size(header);
        check_pixel_limit(size, max_pixels);
        if (format == SourceFormat::jpeg) {
            constexpr int kScale = 8;
            if (!on_reduced) {
                DiscardRows rows;
                decode_jpeg(path, kScale, rows);
                return size;
            }
            const DecodeProgress untold;
            RowsIntoImage rows(scaled_header(header, kScale), untold);
            decode_jpeg(path, kScale, rows);
            hand_back_reduced(rows.finish(), on_reduced);
            return size;
        }
        // The other formats must be decoded in full, but stream through strip by strip.
        const vips::VImage image = open_with_vips(path, format);
        pull_rows(image, [](const vips::VRegion&, int, int) {});
        return size;
    } catch (const vips::VError& e) {
        errors.rethrow(e);
    }
}

bool verifies_in_small_memory(const fs::path& path) {
    // Walk the marker segments up to the frame header. A progressive or lossless frame
    // makes libjpeg buffer every coefficient of the image (twice the decoded size), even
    // when decoding at reduced scale; a sequential one streams.
    std::ifstream in(path, std::ios::binary);
    unsigned char soi[2] = {};
    if (!in.read(reinterpret_cast<char*>(soi), 2) || soi[0] != 0xFF || soi[1] != 0xD8) {
        return false;
    }
    constexpr int kMaxSegments = 64;
    for (int i = 0; i < kMaxSegments; ++i) {
        unsigned char marker[4] = {};
        if (!in.read(reinterpret_cast<char*>(marker), 4) || marker[0] != 0xFF) {
            return false;
        }
        const unsigned char code = marker[1];
        if (code == 0xC0 || code == 0xC1) {
            return true;  // baseline or extended sequential, Huffman coded
        }
        if (code >= 0xC2 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            return false;  // progressive, lossless or arithmetic-coded frame
        }
        const int length = (marker[2] << 8) | marker[3];
        if (length < 2 || !in.seekg(length - 2, std::ios::cur)) {
            return false;
        }
    }
    return false;
}

vips::VImage decode_image(const fs::path& path, std::int64_t max_pixels,
                          const DecodeProgress& progress) {
    const SourceFormat format = sniff_format(path);
    if (format == SourceFormat::bmp) {
        vips::VImage image = vimage_from_qimage(read_bmp(path, max_pixels));
        if (progress) {
            progress(image, image.height());
        }
        return image;
    }
    const VipsErrorScope errors;
    try {
        const vips::VImage header = open_with_vips(path, format);
        check_pixel_limit(oriented_size(header), max_pixels);
        // A source to be turned is only complete once turned; its rows are not told of.
        const bool turned = orientation_of(header) != 1;
        const DecodeProgress& rows_progress = turned ? DecodeProgress{} : progress;
        vips::VImage image;
        if (format == SourceFormat::jpeg) {
            RowsIntoImage rows(header, rows_progress);
            decode_jpeg(path, 1, rows);
            image = rows.finish();
        } else {
            image = materialize(header, rows_progress);
        }
        // autorot also removes the orientation tag, so no later step turns it again. A
        // turned source stays turned on the fly from the decoded pixels: a second copy
        // in memory would cost as much again and a serial pass before any render.
        image = image.autorot();
        if (turned && progress) {
            progress(image, image.height());
        }
        return image;
    } catch (const vips::VError& e) {
        errors.rethrow(e);
    }
}

vips::VImage load_preview_proxy_image(const fs::path& path, int box) {
    if (box < 1) {
        throw std::invalid_argument("preview box must be at least 1 pixel");
    }
    const SourceFormat format = sniff_format(path);
    if (format == SourceFormat::bmp) {
        const vips::VImage full = vimage_from_qimage(read_bmp(path, MAX_CANVAS_PIXELS));
        return full
            .thumbnail_image(
                box, vips::VImage::option()->set("height", box)->set("size", VIPS_SIZE_DOWN))
            .copy_memory();
    }
    const VipsErrorScope errors;
    try {
        check_pixel_limit(oriented_size(open_with_vips(path, format)), MAX_CANVAS_PIXELS);
        const std::string filename = native_file_name(path);
        vips::VImage thumb;
        call_uncached("thumbnail", vips::VImage::option()
                                       ->set("filename", filename.c_str())
                                       ->set("out", &thumb)
                                       ->set("width", box)
                                       ->set("height", box)
                                       ->set("size", VIPS_SIZE_DOWN)
                                       ->set("fail_on", VIPS_FAIL_ON_ERROR));
        return as_proxy_pixels(thumb);
    } catch (const vips::VError& e) {
        errors.rethrow(e);
    }
}

ImageSize preview_proxy_size(const fs::path& path, int box) {
    if (box < 1) {
        throw std::invalid_argument("preview box must be at least 1 pixel");
    }
    const SourceFormat format = sniff_format(path);
    const VipsErrorScope errors;
    try {
        // The proxy's own thumbnailing, built but never run: its size is known before any
        // pixel is. It is left unturned, which keeps it cheap (turning a streamed image
        // makes libvips decode it at once); the square box fits either way round, so
        // turning only swaps the sides.
        vips::VImage thumb;
        ImageSize stored;
        ImageSize upright;
        vips::VOption* options = vips::VImage::option()
                                     ->set("out", &thumb)
                                     ->set("width", box)
                                     ->set("height", box)
                                     ->set("size", VIPS_SIZE_DOWN);
        const std::string filename = native_file_name(path);
        if (format == SourceFormat::bmp) {
            stored = upright = read_bmp_header(path).size;
            call_uncached("thumbnail_image",
                          options->set("in", vips::VImage::black(stored.width, stored.height)));
        } else {
            const vips::VImage header = open_with_vips(path, format);
            stored = {header.width(), header.height()};
            upright = oriented_size(header);
            call_uncached("thumbnail",
                          options->set("filename", filename.c_str())->set("no_rotate", true));
        }
        if (upright == stored) {
            return {thumb.width(), thumb.height()};
        }
        return {thumb.height(), thumb.width()};
    } catch (const vips::VError& e) {
        errors.rethrow(e);
    }
}

}  // namespace vantoline_core
