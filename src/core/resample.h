// Separable resampling to an exact output size. libvips reduces with a true Lanczos3
// kernel but enlarges with a bicubic interpolator whatever kernel is asked for, and
// enlarging is the common case for prints, so the engine has its own filter here.
#pragma once

#include <vips/vips8>

namespace vantoline_core {

enum class ResampleFilter {
    Lanczos3,  // windowed sinc, a = 3
    Triangle,  // bilinear
};

// `in` resized to exactly out_w x out_h with `filter`, applied per axis. When an axis
// is reduced, the filter's support is widened by the reduction factor so that it
// averages instead of skipping pixels; taps falling outside the image are dropped and
// the remaining weights renormalised. Pixel centres are aligned (output pixel i samples
// input position (i + 0.5) * in / out). An axis whose size is unchanged is left as is.
// 8-bit images of 1 to 4 bands (further bands are dropped, other formats cast to 8
// bits first); the last band of a 2-band or a non-CMYK 4-band image is treated as
// straight alpha and the colours are filtered premultiplied, so transparent pixels do
// not bleed their colour into the edges. The result is lazy: it is computed region by
// region on libvips' thread pool when pixels are asked for, and carries `in`'s
// metadata (ICC profile included). Uses AVX2 where the processor has it, unless
// libvips' vector code is switched off (VIPS_NOVECTOR). Throws vips::VError when out_w
// or out_h < 1.
vips::VImage resample_to_size(const vips::VImage& in, int out_w, int out_h, ResampleFilter filter);

}  // namespace vantoline_core
