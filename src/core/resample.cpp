#include "core/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

// After core/resample.h, which brings the libvips types it needs.
#include <vips/vector.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTOLINE_RESAMPLE_SSE2 1
#endif
#if defined(VANTOLINE_RESAMPLE_SSE2) && defined(__GNUC__)
#include <immintrin.h>
#define VANTOLINE_RESAMPLE_AVX2 1
#endif

namespace vantoline_core {
namespace {

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    x = std::abs(x);
    return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

double triangle(double x) {
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Filter taps of one axis: output pixel i reads count[i] input pixels from start[i]
// with the weights at weights[i * taps], which sum to 1.
struct AxisTaps {
    int taps = 0;
    std::vector<int> start;
    std::vector<int> count;
    std::vector<float> weights;
};

AxisTaps build_axis(int in_size, int out_size, ResampleFilter filter) {
    AxisTaps axis;
    axis.start.resize(out_size);
    axis.count.resize(out_size);
    if (in_size == out_size) {
        axis.taps = 1;
        axis.weights.assign(out_size, 1.0f);
        for (int i = 0; i < out_size; ++i) {
            axis.start[i] = i;
            axis.count[i] = 1;
        }
        return axis;
    }
    const double base_support = filter == ResampleFilter::Lanczos3 ? 3.0 : 1.0;
    const auto kernel = filter == ResampleFilter::Lanczos3 ? lanczos3 : triangle;
    const double in_per_out = static_cast<double>(in_size) / out_size;
    // When reducing, the kernel is stretched over the footprint of one output pixel.
    const double filter_scale = std::max(1.0, in_per_out);
    const double support = base_support * filter_scale;
    const int bound = static_cast<int>(std::ceil(2.0 * support)) + 1;
    std::vector<float> raw(static_cast<std::size_t>(out_size) * bound, 0.0f);

    std::vector<double> w(bound);
    int widest = 1;
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * in_per_out;
        const int lo = std::max(0, static_cast<int>(std::floor(centre - support + 0.5)));
        const int hi = std::min(in_size, static_cast<int>(std::floor(centre + support + 0.5)));
        const int n = std::min(hi - lo, bound);
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            w[k] = kernel((lo + k + 0.5 - centre) / filter_scale);
            sum += w[k];
        }
        if (n <= 0 || sum <= 0.0) {
            // Cannot happen for sizes >= 1 (the nearest tap always has weight > 0), but
            // a nearest-neighbour tap is the safe answer rather than a division by 0.
            axis.start[i] = std::clamp(static_cast<int>(centre), 0, in_size - 1);
            axis.count[i] = 1;
            raw[static_cast<std::size_t>(i) * bound] = 1.0f;
            continue;
        }
        axis.start[i] = lo;
        axis.count[i] = n;
        widest = std::max(widest, n);
        for (int k = 0; k < n; ++k) {
            raw[static_cast<std::size_t>(i) * bound + k] = static_cast<float>(w[k] / sum);
        }
    }

    // Give every output pixel the same number of taps (zero weights where its own
    // window is shorter, near the edges), so the inner loops have one trip count and
    // neighbouring pixels can be filtered side by side. Windows are moved inwards to
    // keep every tap inside the image; widest <= in_size always.
    axis.taps = widest;
    axis.weights.assign(static_cast<std::size_t>(out_size) * widest, 0.0f);
    for (int i = 0; i < out_size; ++i) {
        const int lo = axis.start[i];
        const int moved = std::max(0, std::min(lo, in_size - widest));
        const int shift = lo - moved;
        for (int k = 0; k < axis.count[i]; ++k) {
            axis.weights[static_cast<std::size_t>(i) * widest + shift + k] =
                raw[static_cast<std::size_t>(i) * bound + k];
        }
        axis.start[i] = moved;
        axis.count[i] = widest;
    }
    return axis;
}

struct Resampler {
    vips::VImage in;
    AxisTaps h;
    AxisTaps v;
    int bands = 0;
    bool alpha = false;  // last band is straight alpha: filter colours premultiplied
    bool avx2 = false;   // the processor has AVX2 and FMA
};

// Per-thread state: a region on the input and scratch rows.
struct Sequence {
    VipsRegion* in_region = nullptr;
    std::vector<float> rows;    // horizontally filtered input rows, premultiplied
    std::vector<float> acc;     // one vertically filtered output row
    std::vector<float> in_row;  // one input row as floats, premultiplied
    ~Sequence() {
        if (in_region != nullptr) {
            g_object_unref(in_region);
        }
    }
};

void* start_sequence(VipsImage* /*out*/, void* a, void* /*b*/) {
    try {
        auto seq = std::make_unique<Sequence>();
        seq->in_region = vips_region_new(static_cast<VipsImage*>(a));
        if (seq->in_region == nullptr) {
            return nullptr;
        }
        return seq.release();
    } catch (const std::bad_alloc&) {
        vips_error("vantoline_resample", "%s", "out of memory");
        return nullptr;
    }
}

int stop_sequence(void* seq, void* /*a*/, void* /*b*/) {
    delete static_cast<Sequence*>(seq);
    return 0;
}

inline std::uint8_t to_u8(float v) {
    // Nearest, halves to even, as the SIMD conversion does.
    return static_cast<std::uint8_t>(std::nearbyint(std::clamp(v, 0.0f, 255.0f)));
}

// Bands is fixed at compile time so that the per-pixel band loops unroll.
template <int Bands, bool Alpha>
void filter_region(const Resampler& rs, Sequence& seq, VipsRegion* out_region, const VipsRect& r,
                   const VipsRect& in_rect) {
    const int row_len = r.width * Bands;
    const int n_rows = in_rect.height;
    seq.rows.resize(static_cast<std::size_t>(n_rows) * row_len);
    seq.acc.resize(row_len);

    // Horizontal pass over every input row the vertical taps of this region touch.
    for (int y = 0; y < n_rows; ++y) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(
            VIPS_REGION_ADDR(seq.in_region, in_rect.left, in_rect.top + y));
        float* dst = seq.rows.data() + static_cast<std::size_t>(y) * row_len;
        for (int x = 0; x < r.width; ++x) {
            const int ox = r.left + x;
            const std::uint8_t* p = src + (rs.h.start[ox] - in_rect.left) * Bands;
            const float* w = rs.h.weights.data() + static_cast<std::size_t>(ox) * rs.h.taps;
            const int n = rs.h.count[ox];
            float sum[Bands] = {};
            for (int k = 0; k < n; ++k) {
                const float wk = w[k];
                const std::uint8_t* px = p + k * Bands;
                if constexpr (Alpha) {
                    const float a = px[Bands - 1];
                    for (int b = 0; b < Bands - 1; ++b) {
                        sum[b] += wk * (px[b] * a);
                    }
                    sum[Bands - 1] += wk * a;
                } else {
                    for (int b = 0; b < Bands; ++b) {
                        sum[b] += wk * px[b];
                    }
                }
            }
            for (int b = 0; b < Bands; ++b) {
                dst[x * Bands + b] = sum[b];
            }
        }
    }

    // Vertical pass: each output row is a weighted sum of whole scratch rows, a loop
    // the compiler vectorises.
    float* acc = seq.acc.data();
    for (int y = 0; y < r.height; ++y) {
        const int oy = r.top + y;
        const int first = rs.v.start[oy] - in_rect.top;
        const float* w = rs.v.weights.data() + static_cast<std::size_t>(oy) * rs.v.taps;
        const int n = rs.v.count[oy];
        std::fill(acc, acc + row_len, 0.0f);
        for (int k = 0; k < n; ++k) {
            const float wk = w[k];
            const float* row = seq.rows.data() + static_cast<std::size_t>(first + k) * row_len;
            for (int i = 0; i < row_len; ++i) {
                acc[i] += wk * row[i];
            }
        }
        auto* dst = reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out_region, r.left, oy));
        if constexpr (Alpha) {
            for (int x = 0; x < r.width; ++x) {
                const float* px = acc + x * Bands;
                const float a = px[Bands - 1];
                const float inv = a > 0.0f ? 1.0f / a : 0.0f;
                for (int b = 0; b < Bands - 1; ++b) {
                    dst[x * Bands + b] = to_u8(px[b] * inv);
                }
                dst[x * Bands + Bands - 1] = to_u8(a);
            }
        } else {
            for (int i = 0; i < row_len; ++i) {
                dst[i] = to_u8(acc[i]);
            }
        }
    }
}

#ifdef VANTOLINE_RESAMPLE_SSE2
// Vertical pass, 16 lanes at a time: each output row is a weighted sum of whole
// scratch rows (premultiplied when Alpha), rounded and saturated to 8 bits.
template <int Bands, bool Alpha>
void vertical_pass_sse2(const Resampler& rs, const float* rows, std::size_t stride,
                        VipsRegion* out_region, const VipsRect& r, int in_top) {
    const int row_len = r.width * Bands;
    const __m128 colour_lanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (int y = 0; y < r.height; ++y) {
        const int oy = r.top + y;
        const float* base = rows + stride * (rs.v.start[oy] - in_top);
        const float* w = rs.v.weights.data() + static_cast<std::size_t>(oy) * rs.v.taps;
        const int n = rs.v.count[oy];
        auto* dst = reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out_region, r.left, oy));
        for (int i = 0; i < row_len; i += 16) {
            __m128 a0 = _mm_setzero_ps();
            __m128 a1 = _mm_setzero_ps();
            __m128 a2 = _mm_setzero_ps();
            __m128 a3 = _mm_setzero_ps();
            const float* row = base + i;
            for (int k = 0; k < n; ++k, row += stride) {
                const __m128 wk = _mm_set1_ps(w[k]);
                a0 = _mm_add_ps(a0, _mm_mul_ps(wk, _mm_loadu_ps(row)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(wk, _mm_loadu_ps(row + 4)));
                a2 = _mm_add_ps(a2, _mm_mul_ps(wk, _mm_loadu_ps(row + 8)));
                a3 = _mm_add_ps(a3, _mm_mul_ps(wk, _mm_loadu_ps(row + 12)));
            }
            if constexpr (Alpha) {
                // Each register is one pixel: divide the colours by the alpha.
                const auto unpremultiply = [&](__m128 v) {
                    const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
                    const __m128 inv = _mm_and_ps(_mm_cmpgt_ps(a, _mm_setzero_ps()),
                                                  _mm_div_ps(_mm_set1_ps(1.0f), a));
                    return _mm_or_ps(_mm_and_ps(colour_lanes, _mm_mul_ps(v, inv)),
                                     _mm_andnot_ps(colour_lanes, v));
                };
                a0 = unpremultiply(a0);
                a1 = unpremultiply(a1);
                a2 = unpremultiply(a2);
                a3 = unpremultiply(a3);
            }
            // Round to nearest, then saturate to 0..255 through the packs.
            const __m128i lo = _mm_packs_epi32(_mm_cvtps_epi32(a0), _mm_cvtps_epi32(a1));
            const __m128i hi = _mm_packs_epi32(_mm_cvtps_epi32(a2), _mm_cvtps_epi32(a3));
            const __m128i bytes = _mm_packus_epi16(lo, hi);
            if (i + 16 <= row_len) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes);
            } else {
                alignas(16) std::uint8_t tail[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
                std::memcpy(dst + i, tail, static_cast<std::size_t>(row_len - i));
            }
        }
    }
}

#ifdef VANTOLINE_RESAMPLE_AVX2
// Each 128-bit half of v is one premultiplied pixel: divide its colours by its alpha.
__attribute__((target("avx2,fma"))) inline __m256 unpremultiply_avx2(__m256 v,
                                                                     __m256 colour_lanes) {
    const __m256 a = _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 inv = _mm256_and_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_GT_OQ),
                                     _mm256_div_ps(_mm256_set1_ps(1.0f), a));
    return _mm256_blendv_ps(v, _mm256_mul_ps(v, inv), colour_lanes);
}

// The vertical pass with 8-lane fused multiply-adds, on processors that have them.
template <int Bands, bool Alpha>
__attribute__((target("avx2,fma"))) void vertical_pass_avx2(const Resampler& rs, const float* rows,
                                                            std::size_t stride,
                                                            VipsRegion* out_region,
                                                            const VipsRect& r, int in_top) {
    const int row_len = r.width * Bands;
    const __m256 colour_lanes = _mm256_castsi256_ps(_mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1));
    // packs/packus work per 128-bit lane; this puts the 32 bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int y = 0; y < r.height; ++y) {
        const int oy = r.top + y;
        const float* base = rows + stride * (rs.v.start[oy] - in_top);
        const float* w = rs.v.weights.data() + static_cast<std::size_t>(oy) * rs.v.taps;
        const int n = rs.v.count[oy];
        auto* dst = reinterpret_cast<std::uint8_t*>(VIPS_REGION_ADDR(out_region, r.left, oy));
        for (int i = 0; i < row_len; i += 32) {
            __m256 a0 = _mm256_setzero_ps();
            __m256 a1 = _mm256_setzero_ps();
            __m256 a2 = _mm256_setzero_ps();
            __m256 a3 = _mm256_setzero_ps();
            const float* row = base + i;
            for (int k = 0; k < n; ++k, row += stride) {
                const __m256 wk = _mm256_set1_ps(w[k]);
                a0 = _mm256_fmadd_ps(wk, _mm256_loadu_ps(row), a0);
                a1 = _mm256_fmadd_ps(wk, _mm256_loadu_ps(row + 8), a1);
                a2 = _mm256_fmadd_ps(wk, _mm256_loadu_ps(row + 16), a2);
                a3 = _mm256_fmadd_ps(wk, _mm256_loadu_ps(row + 24), a3);
            }
            if constexpr (Alpha) {
                // Each 128-bit half is one pixel: divide the colours by the alpha.
                a0 = unpremultiply_avx2(a0, colour_lanes);
                a1 = unpremultiply_avx2(a1, colour_lanes);
                a2 = unpremultiply_avx2(a2, colour_lanes);
                a3 = unpremultiply_avx2(a3, colour_lanes);
            }
            const __m256i lo = _mm256_packs_epi32(_mm256_cvtps_epi32(a0), _mm256_cvtps_epi32(a1));
            const __m256i hi = _mm256_packs_epi32(_mm256_cvtps_epi32(a2), _mm256_cvtps_epi32(a3));
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lo, hi), order);
            if (i + 32 <= row_len) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
            } else {
                alignas(32) std::uint8_t tail[32];
                _mm256_store_si256(reinterpret_cast<__m256i*>(tail), bytes);
                std::memcpy(dst + i, tail, static_cast<std::size_t>(row_len - i));
            }
        }
    }
}
#endif

// The multiply-add of the horizontal pass on one four-float register: a separate
// multiply and add on the SSE2 baseline, ...
struct Sse2MulAdd {
    static __m128 apply(const float* w, __m128 v, __m128 acc) {
        return _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(*w), v));
    }
};

#ifdef VANTOLINE_RESAMPLE_AVX2
// ... and one fused instruction where the processor has FMA.
struct FmaMulAdd {
    __attribute__((target("avx2,fma"))) static __m128 apply(const float* w, __m128 v, __m128 acc) {
        return _mm_fmadd_ps(_mm_broadcast_ss(w), v, acc);
    }
};
#endif

// One row of the horizontal pass: `in` holds the input row from column in_left on as
// floats (premultiplied for alpha); `dst` receives width pixels of Bands floats. Each
// weighted input pixel is added by MulAdd::apply(weight, pixel, sum).
template <int Bands, class MulAdd>
[[gnu::always_inline]] inline void horizontal_row(const float* in, int in_left, const int* starts,
                                                  const float* weights, int taps, int width,
                                                  float* dst) {
    int x = 0;
    // Four pixels at a time: four independent sums hide the add latency.
    for (; x + 4 <= width; x += 4) {
        const float* p0 = in + (starts[x] - in_left) * Bands;
        const float* p1 = in + (starts[x + 1] - in_left) * Bands;
        const float* p2 = in + (starts[x + 2] - in_left) * Bands;
        const float* p3 = in + (starts[x + 3] - in_left) * Bands;
        const float* w0 = weights + static_cast<std::size_t>(x) * taps;
        const float* w1 = w0 + taps;
        const float* w2 = w1 + taps;
        const float* w3 = w2 + taps;
        __m128 s0 = _mm_setzero_ps();
        __m128 s1 = _mm_setzero_ps();
        __m128 s2 = _mm_setzero_ps();
        __m128 s3 = _mm_setzero_ps();
        for (int k = 0; k < taps; ++k) {
            const int o = k * Bands;
            s0 = MulAdd::apply(w0 + k, _mm_loadu_ps(p0 + o), s0);
            s1 = MulAdd::apply(w1 + k, _mm_loadu_ps(p1 + o), s1);
            s2 = MulAdd::apply(w2 + k, _mm_loadu_ps(p2 + o), s2);
            s3 = MulAdd::apply(w3 + k, _mm_loadu_ps(p3 + o), s3);
        }
        // With 3 bands each store's fourth lane spills onto the next pixel, which
        // is written after it (the last one into the row padding).
        _mm_storeu_ps(dst + x * Bands, s0);
        _mm_storeu_ps(dst + (x + 1) * Bands, s1);
        _mm_storeu_ps(dst + (x + 2) * Bands, s2);
        _mm_storeu_ps(dst + (x + 3) * Bands, s3);
    }
    for (; x < width; ++x) {
        const float* p = in + (starts[x] - in_left) * Bands;
        const float* w = weights + static_cast<std::size_t>(x) * taps;
        __m128 acc = _mm_setzero_ps();
        for (int k = 0; k < taps; ++k) {
            acc = MulAdd::apply(w + k, _mm_loadu_ps(p + k * Bands), acc);
        }
        _mm_storeu_ps(dst + x * Bands, acc);
    }
}

template <int Bands>
void horizontal_row_sse2(const float* in, int in_left, const int* starts, const float* weights,
                         int taps, int width, float* dst) {
    horizontal_row<Bands, Sse2MulAdd>(in, in_left, starts, weights, taps, width, dst);
}

#ifdef VANTOLINE_RESAMPLE_AVX2
// `flatten` compiles the shared row, its fused multiply-adds included, for AVX2 and FMA
// here, while the baseline copy above stays plain SSE2.
template <int Bands>
__attribute__((target("avx2,fma"), flatten)) void horizontal_row_fma(const float* in, int in_left,
                                                                     const int* starts,
                                                                     const float* weights, int taps,
                                                                     int width, float* dst) {
    horizontal_row<Bands, FmaMulAdd>(in, in_left, starts, weights, taps, width, dst);
}
#endif

// The same filter with one SSE register per pixel (3 or 4 bands) in the horizontal
// pass and 16 lanes at a time in the vertical pass; two thirds of the prints' CPU time
// is here. Scratch rows carry padding so that the 4-float loads and stores of
// 3-band pixels and the 16-lane tail of a row stay inside the buffers.
template <int Bands, bool Alpha>
void filter_region_sse2(const Resampler& rs, Sequence& seq, VipsRegion* out_region,
                        const VipsRect& r, const VipsRect& in_rect) {
    static_assert(Bands == 3 || Bands == 4);
    const int row_len = r.width * Bands;
    // Rounded up to whole 32-float blocks so the vertical pass's last block reads
    // inside the buffer; +4 for the spill of 3-band stores.
    const std::size_t stride = (static_cast<std::size_t>(row_len) + 4 + 31) / 32 * 32;
    const int in_len = in_rect.width * Bands;
    const int n_rows = in_rect.height;
    if (seq.rows.size() < stride * n_rows) {
        seq.rows.resize(stride * n_rows);
    }
    if (seq.in_row.size() < static_cast<std::size_t>(in_len) + 4) {
        seq.in_row.resize(static_cast<std::size_t>(in_len) + 4);
    }
    float* in_f = seq.in_row.data();

    for (int y = 0; y < n_rows; ++y) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(
            VIPS_REGION_ADDR(seq.in_region, in_rect.left, in_rect.top + y));
        int i = 0;
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= in_len; i += 16) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i lo = _mm_unpacklo_epi8(b, zero);
            const __m128i hi = _mm_unpackhi_epi8(b, zero);
            _mm_storeu_ps(in_f + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_ps(in_f + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_ps(in_f + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_ps(in_f + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
        }
        for (; i < in_len; ++i) {
            in_f[i] = src[i];
        }
        if constexpr (Alpha) {
            for (int p = 0; p < in_len; p += 4) {
                const float a = in_f[p + 3];
                in_f[p] *= a;
                in_f[p + 1] *= a;
                in_f[p + 2] *= a;
            }
        }
        float* dst = seq.rows.data() + stride * y;
        const int* starts = rs.h.start.data() + r.left;
        const float* weights = rs.h.weights.data() + static_cast<std::size_t>(r.left) * rs.h.taps;
#ifdef VANTOLINE_RESAMPLE_AVX2
        if (rs.avx2) {
            horizontal_row_fma<Bands>(in_f, in_rect.left, starts, weights, rs.h.taps, r.width, dst);
            continue;
        }
#endif
        horizontal_row_sse2<Bands>(in_f, in_rect.left, starts, weights, rs.h.taps, r.width, dst);
    }

#ifdef VANTOLINE_RESAMPLE_AVX2
    if (rs.avx2) {
        vertical_pass_avx2<Bands, Alpha>(rs, seq.rows.data(), stride, out_region, r, in_rect.top);
        return;
    }
#endif
    vertical_pass_sse2<Bands, Alpha>(rs, seq.rows.data(), stride, out_region, r, in_rect.top);
}
#endif

// Filters one band of output rows whose input footprint is prepared; 0 or -1.
int filter_band(const Resampler& rs, Sequence& seq, VipsRegion* out_region, const VipsRect& part,
                const VipsRect& in_rect) {
    try {
        switch (rs.bands) {
            case 1:
                filter_region<1, false>(rs, seq, out_region, part, in_rect);
                break;
            case 2:
                filter_region<2, true>(rs, seq, out_region, part, in_rect);
                break;
#ifdef VANTOLINE_RESAMPLE_SSE2
            case 3:
                filter_region_sse2<3, false>(rs, seq, out_region, part, in_rect);
                break;
            case 4:
                if (rs.alpha) {
                    filter_region_sse2<4, true>(rs, seq, out_region, part, in_rect);
                } else {
                    filter_region_sse2<4, false>(rs, seq, out_region, part, in_rect);
                }
                break;
#else
            case 3:
                filter_region<3, false>(rs, seq, out_region, part, in_rect);
                break;
            case 4:
                if (rs.alpha) {
                    filter_region<4, true>(rs, seq, out_region, part, in_rect);
                } else {
                    filter_region<4, false>(rs, seq, out_region, part, in_rect);
                }
                break;
#endif
            default:
                vips_error("vantoline_resample", "unsupported band count %d", rs.bands);
                return -1;
        }
    } catch (const std::bad_alloc&) {
        vips_error("vantoline_resample", "%s", "out of memory");
        return -1;
    }
    return 0;
}

int generate(VipsRegion* out_region, void* vseq, void* /*a*/, void* b, gboolean* /*stop*/) {
    auto& seq = *static_cast<Sequence*>(vseq);
    const auto& rs = *static_cast<const Resampler*>(b);
    const VipsRect& r = out_region->valid;

    // Rows are filtered in bands whose input footprint stays below a bound, so a
    // strong reduction does not need scratch rows for thousands of input lines.
    constexpr int kMaxInputRows = 1024;
    for (int y0 = r.top; y0 < r.top + r.height;) {
        int y1 = y0 + 1;
        while (y1 < r.top + r.height &&
               rs.v.start[y1] + rs.v.count[y1] - rs.v.start[y0] <= kMaxInputRows) {
            ++y1;
        }
        const VipsRect part{r.left, y0, r.width, y1 - y0};
        y0 = y1;

        // Input footprint of this band. Starts and ends grow with the output index.
        VipsRect in_rect;
        in_rect.left = rs.h.start[part.left];
        in_rect.top = rs.v.start[part.top];
        int right = 0;
        for (int x = part.left; x < part.left + part.width; ++x) {
            right = std::max(right, rs.h.start[x] + rs.h.count[x]);
        }
        int bottom = 0;
        for (int y = part.top; y < part.top + part.height; ++y) {
            bottom = std::max(bottom, rs.v.start[y] + rs.v.count[y]);
        }
        in_rect.width = right - in_rect.left;
        in_rect.height = bottom - in_rect.top;
        if (vips_region_prepare(seq.in_region, &in_rect) != 0) {
            return -1;
        }
        if (filter_band(rs, seq, out_region, part, in_rect) != 0) {
            return -1;
        }
    }
    return 0;
}

void destroy_resampler(gpointer data) {
    delete static_cast<Resampler*>(data);
}

}  // namespace

vips::VImage resample_to_size(const vips::VImage& in, int out_w, int out_h, ResampleFilter filter) {
    if (out_w < 1 || out_h < 1) {
        vips_error("vantoline_resample", "invalid output size %d x %d", out_w, out_h);
        throw vips::VError();
    }
    vips::VImage src = in;
    if (src.format() != VIPS_FORMAT_UCHAR) {
        src = src.cast(VIPS_FORMAT_UCHAR);
    }
    if (src.bands() > 4) {
        src = src.extract_band(0, vips::VImage::option()->set("n", 4));
    }
    if (src.width() == out_w && src.height() == out_h) {
        return src;
    }

    auto rs = std::make_unique<Resampler>();
    rs->in = src;
    rs->bands = src.bands();
    rs->alpha = rs->bands == 2 || (rs->bands == 4 && src.has_alpha());
    rs->h = build_axis(src.width(), out_w, filter);
    rs->v = build_axis(src.height(), out_h, filter);
#ifdef VANTOLINE_RESAMPLE_AVX2
    // libvips' switch for its own vector code (VIPS_NOVECTOR) also keeps this filter on
    // the baseline SSE2 path.
    static const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    rs->avx2 = has_avx2 && vips_vector_isenabled() != 0;
#endif

    VipsImage* out = vips_image_new();
    VipsImage* in_c = src.get_image();
    // Small tiles keep the rows recomputed at tile seams (the vertical taps' overlap)
    // a small share of the work.
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_SMALLTILE, in_c, nullptr) != 0) {
        g_object_unref(out);
        throw vips::VError();
    }
    out->Xsize = out_w;
    out->Ysize = out_h;
    Resampler* state = rs.release();
    g_object_set_data_full(G_OBJECT(out), "vantoline-resampler", state, destroy_resampler);
    if (vips_image_generate(out, start_sequence, generate, stop_sequence, in_c, state) != 0) {
        g_object_unref(out);
        throw vips::VError();
    }
    return vips::VImage(out);
}

}  // namespace vantoline_core
