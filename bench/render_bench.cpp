// Speed of ratio rendering: one full-scale 2:3 print (7200 x 10800) cropped from a
// decoded source and encoded as JPEG 94, against the bare JPEG encode of the same
// pixels; and the live preview's bilinear render of a 1000 x 1000 proxy.
//
// Usage: bench_render_bench SOURCE_IMAGE [--runs N] [--dump RAW_RGB_PATH]
//   --dump writes the Lanczos render as raw 8-bit RGB bytes (for comparisons).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <vips/vips8>

#include "core/encoding.h"
#include "core/engine.h"
#include "core/image_io.h"
#include "core/rendering.h"

#include "bench_timing.h"

namespace {

using vips::VImage;
using namespace vantoline_core;
using namespace bench_timing;

// Peak resident size of this process image. getrusage's figure survives exec, so
// under a parent that used more (the comparison script) it would show the parent's.
long peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6) / 1024;  // kB
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// JPEG 94, 4:4:4, 300 DPI: what the export writes.
std::size_t encode_jpeg(const VImage& img) {
    return _encode_image_bytes(img, "jpg", 94).size();
}

void report(const char* what, const Timing& t) {
    std::printf("%-34s wall %7.3f s   cpu %7.3f s\n", what, t.wall, t.cpu);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOURCE_IMAGE [--runs N] [--dump RAW_RGB_PATH]\n", argv[0]);
        return 2;
    }
    initialize_engine(argv[0]);
    int runs = 5;
    std::string dump_path;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--dump") == 0) {
            dump_path = argv[i + 1];
        }
    }

    try {
        const int target_w = 7200;
        const int target_h = 10800;
        const RatioFraming framing;  // crop, centred
        const Rgb white;

        VImage source;
        const Timing decode = measure([&] { source = decode_image(argv[1]); });
        const CropBox box =
            compute_crop_box(source.width(), source.height(), target_w, target_h, 0.0, 0.0);
        std::printf("source %d x %d, crop (%d, %d, %d, %d) -> %d x %d, %d libvips threads\n",
                    source.width(), source.height(), box.left, box.top, box.right, box.bottom,
                    target_w, target_h, vips_concurrency_get());
        report("decode (not counted)", decode);

        // Streaming check first, before anything holds a whole print in memory: the
        // peak resident size should grow by pipeline buffers and the JPEG, not by the
        // 233 MB of a decoded 7200 x 10800 print.
        const long rss_before = peak_rss_mb();
        encode_jpeg(render_ratio_image(source, target_w, target_h, framing, white));
        std::printf("peak RSS %ld MB after decoding, %ld MB after one streamed render + encode\n",
                    rss_before, peak_rss_mb());

        std::vector<Timing> render_only;
        std::vector<Timing> render_encode;
        std::vector<Timing> encode_only;
        std::size_t jpeg_bytes = 0;
        VImage rendered;
        for (int i = 0; i < runs; ++i) {
            render_only.push_back(measure([&] {
                rendered =
                    render_ratio_image(source, target_w, target_h, framing, white).copy_memory();
            }));
            encode_only.push_back(measure([&] { jpeg_bytes = encode_jpeg(rendered); }));
            render_encode.push_back(measure([&] {
                jpeg_bytes =
                    encode_jpeg(render_ratio_image(source, target_w, target_h, framing, white));
            }));
        }
        report("render Lanczos to memory", median(render_only));
        report("bare JPEG 94 encode of the render", median(encode_only));
        report("render + encode (streamed)", median(render_encode));
        std::printf("JPEG size %.1f MB; ratio render+encode / bare encode %.2f\n", jpeg_bytes / 1e6,
                    median(render_encode).wall / median(encode_only).wall);

        if (!dump_path.empty()) {
            size_t size = 0;
            void* data = rendered.write_to_memory(&size);
            std::ofstream(dump_path, std::ios::binary)
                .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
            g_free(data);
        }

        // The preview: a 1000 x 1000 proxy into 427 x 640 with bilinear, pixels included.
        const VImage proxy = source
                                 .resize(1000.0 / source.width(),
                                         VImage::option()->set("vscale", 1000.0 / source.height()))
                                 .copy_memory();
        // Also in matte framing with a coloured matte, which a source that keeps its own
        // profile has converted into that profile.
        RatioFraming matte;
        matte.mode = "matte";
        for (const auto& [name, f, colour] :
             {std::tuple{"crop", framing, white}, std::tuple{"matte", matte, Rgb{200, 30, 30}}}) {
            std::vector<Timing> preview;
            for (int i = 0; i < 200; ++i) {
                preview.push_back(measure([&] {
                    const VImage out =
                        render_ratio_image(proxy, 427, 640, f, colour, false, Resample::Bilinear);
                    size_t size = 0;
                    g_free(out.write_to_memory(&size));
                }));
            }
            const Timing p = median(preview);
            std::printf(
                "preview %s %d x %d -> 427 x 640 bilinear: median wall %.2f ms, cpu %.2f ms\n",
                name, proxy.width(), proxy.height(), p.wall * 1e3, p.cpu * 1e3);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
