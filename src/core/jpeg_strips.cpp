#include "core/jpeg_strips.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// jpeglib.h wants <cstdio>'s FILE and size_t declared before it.
#include <jpeglib.h>
// After jpeglib.h, whose types it uses.
#include <jerror.h>

#include "core/jpeg_errors.h"

namespace vantoline_core {
namespace {

// 4:4:4 sampling: one 8x8 block per component per MCU.
constexpr int kMcuSide = 8;
// The DRI segment holds the restart interval in 16 bits.
constexpr int kMaxRestartMcus = 65535;
// Pixels are pulled through the render in tiles of this size. Narrow tiles keep the
// resampler's scratch rows small; tall ones keep the rows it recomputes where tiles
// meet a small share of its work.
constexpr int kTileWidth = 128;
constexpr int kTileRows = 64;
// Compressed data is collected in blocks of this size, small enough to be served from
// (and returned to) the allocator's arenas rather than mapped for each strip.
constexpr std::size_t kBlockBytes = 256 * 1024;

constexpr std::uint8_t kMarkerSof0 = 0xC0;
constexpr std::uint8_t kMarkerSos = 0xDA;
constexpr std::uint8_t kMarkerRst0 = 0xD0;

// The compressed bytes of one strip, as libjpeg handed them over.
struct StripBytes {
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
    std::size_t size = 0;  // bytes in all blocks together; every block but the last is full

    template <typename Visit>
    void for_each_span(Visit&& visit) const {
        std::size_t left = size;
        for (const auto& block : blocks) {
            const std::size_t n = std::min(left, kBlockBytes);
            visit(block.get(), n);
            left -= n;
        }
    }
};

struct BlockDestination {
    jpeg_destination_mgr pub;
    StripBytes* out;
};

// Gives libjpeg a fresh block; false when none can be had.
bool next_block(BlockDestination& dest) noexcept {
    try {
        dest.out->blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes));
    } catch (...) {
        return false;
    }
    dest.pub.next_output_byte = dest.out->blocks.back().get();
    dest.pub.free_in_buffer = kBlockBytes;
    return true;
}

void fail_out_of_memory(j_compress_ptr cinfo) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

void init_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<BlockDestination*>(cinfo->dest);
    if (!next_block(*dest)) {
        fail_out_of_memory(cinfo);
    }
}

// Called when the current block is full.
boolean empty_output_buffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<BlockDestination*>(cinfo->dest);
    dest->out->size += kBlockBytes;
    if (!next_block(*dest)) {
        fail_out_of_memory(cinfo);
    }
    return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<BlockDestination*>(cinfo->dest);
    dest->out->size += kBlockBytes - dest->pub.free_in_buffer;
}

// One strip's work: rows [top, top + height) of `image` (3 bands, 8 bits), pulled
// through `region` tile by tile into `rows` (kTileRows rows of width * 3 bytes).
struct StripJob {
    VipsRegion* region = nullptr;
    int width = 0;
    int top = 0;
    int height = 0;
    int quality = 0;
    unsigned restart_mcus = 0;
    std::uint8_t* rows = nullptr;
    JSAMPROW* row_pointers = nullptr;
    StripBytes* out = nullptr;
};

// 0 on success; -1 with the reason in libvips' error buffer.
int compress_strip(const StripJob& job) {
    jpeg_compress_struct cinfo;
    JpegErrorJump errors;
    BlockDestination dest;
    cinfo.err = jump_on_jpeg_errors(errors);
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        vips_error("jpeg", "%s", errors.message);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = init_destination;
    dest.pub.empty_output_buffer = empty_output_buffer;
    dest.pub.term_destination = term_destination;
    dest.out = job.out;
    cinfo.dest = &dest.pub;

    // The settings of libvips' jpegsave for Q >= 90 (or subsample_mode off) with strip,
    // so that files keep the bytes they had when libvips encoded them: libjpeg's
    // defaults, baseline quantisation tables scaled for the quality, standard Huffman
    // tables, no JFIF header (the caller writes its own), every component at 1x1.
    cinfo.image_width = static_cast<JDIMENSION>(job.width);
    cinfo.image_height = static_cast<JDIMENSION>(job.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job.quality, TRUE);
    cinfo.restart_interval = job.restart_mcus;
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_JFIF_header = FALSE;
    jpeg_start_compress(&cinfo, TRUE);

    const std::size_t stride = static_cast<std::size_t>(job.width) * 3;
    for (int y = 0; y < job.height; y += kTileRows) {
        const int n = std::min(kTileRows, job.height - y);
        for (int x = 0; x < job.width; x += kTileWidth) {
            VipsRect tile{x, job.top + y, std::min(kTileWidth, job.width - x), n};
            if (vips_region_prepare(job.region, &tile) != 0) {
                jpeg_destroy_compress(&cinfo);
                return -1;
            }
            const std::size_t tile_bytes = static_cast<std::size_t>(tile.width) * 3;
            for (int r = 0; r < n; ++r) {
                std::memcpy(job.rows + stride * r + static_cast<std::size_t>(x) * 3,
                            VIPS_REGION_ADDR(job.region, x, job.top + y + r), tile_bytes);
            }
        }
        for (int r = 0; r < n; ++r) {
            job.row_pointers[r] = job.rows + stride * r;
        }
        jpeg_write_scanlines(&cinfo, job.row_pointers, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

struct RegionUnref {
    void operator()(VipsRegion* region) const { g_object_unref(region); }
};

StripBytes encode_strip(const vips::VImage& rgb, const JpegStripLayout& layout, int index,
                        int quality) {
    const std::unique_ptr<VipsRegion, RegionUnref> region(vips_region_new(rgb.get_image()));
    if (!region) {
        throw vips::VError();
    }
    const int width = rgb.width();
    // The row buffer is the strip encoder's one sizeable scratch; each thread keeps its
    // own, so that encoding strip after strip maps no new memory.
    thread_local std::vector<std::uint8_t> rows;
    thread_local std::vector<JSAMPROW> row_pointers(kTileRows);
    rows.resize(static_cast<std::size_t>(width) * 3 * kTileRows);

    StripBytes out;
    StripJob job;
    job.region = region.get();
    job.width = width;
    job.top = index * layout.rows;
    job.height = std::min(layout.rows, rgb.height() - job.top);
    job.quality = quality;
    job.restart_mcus = layout.restart_mcus;
    job.rows = rows.data();
    job.row_pointers = row_pointers.data();
    job.out = &out;
    if (compress_strip(job) != 0) {
        throw vips::VError();
    }
    return out;
}

// A strip's marker segments, SOI up to the end of the SOS segment, where its
// entropy-coded data begins; libjpeg writes them (well under 1 KB) into the first block.
struct StripHeader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t height_at = 0;  // offset of the SOF0 segment's height field
};

StripHeader header_of(const StripBytes& strip) {
    StripHeader header;
    if (strip.blocks.empty()) {
        throw vips::VError("jpeg strip is empty");
    }
    header.data = strip.blocks[0].get();
    const std::size_t available = std::min(strip.size, kBlockBytes);
    std::size_t pos = 2;  // after SOI
    while (pos + 4 <= available && header.data[pos] == 0xFF) {
        const std::uint8_t marker = header.data[pos + 1];
        const std::size_t length = (std::size_t{header.data[pos + 2]} << 8) | header.data[pos + 3];
        if (marker == kMarkerSof0) {
            header.height_at = pos + 5;
        }
        pos += 2 + length;
        if (marker == kMarkerSos && pos <= available && header.height_at != 0) {
            header.size = pos;
            return header;
        }
    }
    throw vips::VError("jpeg strip has no frame or scan header");
}

// True when two strips' headers differ at most in the image height.
bool same_tables(const StripHeader& a, const StripHeader& b) {
    return a.size == b.size && a.height_at == b.height_at &&
           std::memcmp(a.data, b.data, a.height_at) == 0 &&
           std::memcmp(a.data + a.height_at + 2, b.data + b.height_at + 2,
                       a.size - a.height_at - 2) == 0;
}

// Appends strip bytes [from, size - 2): the entropy-coded data without the EOI marker.
void append_scan(Bytes& out, const StripBytes& strip, std::size_t from) {
    std::size_t at = 0;
    const std::size_t end = strip.size - 2;
    strip.for_each_span([&](const std::uint8_t* data, std::size_t n) {
        const std::size_t lo = std::max(at, from);
        const std::size_t hi = std::min(at + n, end);
        if (lo < hi) {
            out.insert(out.end(), data + (lo - at), data + (hi - at));
        }
        at += n;
    });
}

}  // namespace

JpegStripLayout jpeg_strip_layout(int width, int height) {
    const int mcus_per_row = std::max(1, (width + kMcuSide - 1) / kMcuSide);
    const int mcu_rows = std::max(1, kMaxRestartMcus / mcus_per_row);
    JpegStripLayout layout;
    layout.rows = mcu_rows * kMcuSide;
    layout.count = std::max(1, (height + layout.rows - 1) / layout.rows);
    if (layout.count == 1) {
        layout.rows = height;
    } else {
        layout.restart_mcus = static_cast<unsigned>(mcus_per_row * mcu_rows);
    }
    return layout;
}

Bytes encode_jpeg_strips(const vips::VImage& rgb, int quality, const Bytes& app_segments,
                         const ParallelFor& parallel) {
    return encode_jpeg_strips(rgb, quality, app_segments,
                              jpeg_strip_layout(rgb.width(), rgb.height()), parallel);
}

Bytes encode_jpeg_strips(const vips::VImage& rgb, int quality, const Bytes& app_segments,
                         const JpegStripLayout& layout, const ParallelFor& parallel) {
    if (rgb.bands() != 3 || rgb.format() != VIPS_FORMAT_UCHAR) {
        throw vips::VError("jpeg strips need an 8-bit 3-band image");
    }
    std::vector<StripBytes> strips(static_cast<std::size_t>(layout.count));
    run_tasks(parallel, strips.size(), [&](std::size_t i) {
        strips[i] = encode_strip(rgb, layout, static_cast<int>(i), quality);
    });

    // Every strip carries the same tables; only the first strip's header is kept, with
    // the whole image's height, and the others contribute their scans after a restart
    // marker. Restart markers count 0..7 and wrap.
    const StripHeader first = header_of(strips[0]);
    std::size_t total = app_segments.size() + strips[0].size;
    for (std::size_t i = 1; i < strips.size(); ++i) {
        if (!same_tables(first, header_of(strips[i]))) {
            throw vips::VError("jpeg strips disagree on their tables");
        }
        total += strips[i].size - first.size;
    }
    Bytes out;
    reserve_large(out, total);
    out.insert(out.end(), first.data, first.data + 2);  // SOI
    out.insert(out.end(), app_segments.begin(), app_segments.end());
    const std::size_t header_at = out.size() - 2;
    out.insert(out.end(), first.data + 2, first.data + first.size);
    out[header_at + first.height_at] = static_cast<std::uint8_t>(rgb.height() >> 8);
    out[header_at + first.height_at + 1] = static_cast<std::uint8_t>(rgb.height() & 0xFF);
    append_scan(out, strips[0], first.size);
    for (std::size_t i = 1; i < strips.size(); ++i) {
        out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(kMarkerRst0 + ((i - 1) & 7))});
        append_scan(out, strips[i], first.size);
        strips[i] = StripBytes();
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}  // namespace vantoline_core
