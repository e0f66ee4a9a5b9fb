// The camera's picture in the device's I420, in one pass from the decoded
// picture. Going through B, G, R and back is a change of colour matrix (BT.709
// to BT.601, both limited range); here it is one matrix on Y, U and V, taken
// from the integer coefficients of those two conversions, so the samples stay
// within 1 of theirs.
#include "video/picture_rows.hpp"
#include "video/tiles.hpp"
#include "video/video.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvi::video {
namespace {

// In 1/32768: the luma's gain from U - 128 and V - 128 (its gain from Y is 1
// within 0.04 %), and the chroma from the chroma. B, G and R of one grey have
// no part in U and V, so the chroma takes nothing from Y.
constexpr int y_u = 3215, y_v = 6375;
constexpr int u_u = 32331, u_v = -3689, v_u = -2284, v_v = 32096;

constexpr std::uint8_t neutral_luma = 16, neutral_chroma = 128;  // black

std::uint8_t clamp8(int x) { return static_cast<std::uint8_t>(std::clamp(x, 0, 255)); }

// One row of the camera, a chroma sample per pixel; the margins black.
struct Row {
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
};

// Two camera rows into their luma rows (y1 null when the second row is the
// first repeated, at an odd height's end) and their chroma row: each chroma
// sample from the 2 × 2 block's mean, the last column repeated on an odd width.
void rows_to_i420(const Row& a, const Row& b, std::uint32_t w, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
                  std::uint8_t* v) {
    std::uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c512 = _mm_set1_epi16(512),
                  ones = _mm_set1_epi16(1), half_y = _mm_set1_epi32(1 << 14), half_c = _mm_set1_epi32(1 << 16),
                  k_y = _mm_setr_epi16(y_u, y_v, y_u, y_v, y_u, y_v, y_u, y_v),
                  k_u = _mm_setr_epi16(u_u, u_v, u_u, u_v, u_u, u_v, u_u, u_v),
                  k_v = _mm_setr_epi16(v_u, v_v, v_u, v_v, v_u, v_v, v_u, v_v);
    for (; x + 16 <= w; x += 16) {
        __m128i usum[2], vsum[2];  // per pixel, both rows, halves of 8
        for (int r = 0; r < 2; ++r) {
            const Row& row = r ? b : a;
            const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.y + x));
            const __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.u + x));
            const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.v + x));
            __m128i luma[2];
            for (int h = 0; h < 2; ++h) {
                const __m128i u16 = h ? _mm_unpackhi_epi8(u8, zero) : _mm_unpacklo_epi8(u8, zero);
                const __m128i v16 = h ? _mm_unpackhi_epi8(v8, zero) : _mm_unpacklo_epi8(v8, zero);
                usum[h] = r ? _mm_add_epi16(usum[h], u16) : u16;
                vsum[h] = r ? _mm_add_epi16(vsum[h], v16) : v16;
                std::uint8_t* out = r ? y1 : y0;
                if (!out) continue;
                const __m128i uc = _mm_sub_epi16(u16, c128), vc = _mm_sub_epi16(v16, c128);
                const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(uc, vc), k_y), half_y), 15);
                const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(uc, vc), k_y), half_y), 15);
                const __m128i yy = h ? _mm_unpackhi_epi8(y8, zero) : _mm_unpacklo_epi8(y8, zero);
                luma[h] = _mm_add_epi16(yy, _mm_packs_epi32(lo, hi));
            }
            if (std::uint8_t* out = r ? y1 : y0)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(luma[0], luma[1]));
        }
        // Sums of the four samples of each block, less 4 × 128.
        const __m128i su = _mm_sub_epi16(_mm_packs_epi32(_mm_madd_epi16(usum[0], ones), _mm_madd_epi16(usum[1], ones)), c512);
        const __m128i sv = _mm_sub_epi16(_mm_packs_epi32(_mm_madd_epi16(vsum[0], ones), _mm_madd_epi16(vsum[1], ones)), c512);
        auto chroma = [&](__m128i k) {
            const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(su, sv), k), half_c), 17);
            const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(su, sv), k), half_c), 17);
            const __m128i c = _mm_add_epi16(_mm_packs_epi32(lo, hi), c128);
            return _mm_packus_epi16(c, c);
        };
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), chroma(k_u));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), chroma(k_v));
    }
#endif
    for (std::uint32_t i = x; i < w; ++i) {
        auto luma = [](const Row& r, std::uint32_t j) {
            return clamp8(r.y[j] + ((y_u * (r.u[j] - 128) + y_v * (r.v[j] - 128) + (1 << 14)) >> 15));
        };
        y0[i] = luma(a, i);
        if (y1) y1[i] = luma(b, i);
    }
    for (std::uint32_t cx = x / 2; cx < (w + 1) / 2; ++cx) {
        const std::uint32_t x0 = 2 * cx, x1 = std::min(2 * cx + 1, w - 1);
        const int su = a.u[x0] + a.u[x1] + b.u[x0] + b.u[x1] - 512;
        const int sv = a.v[x0] + a.v[x1] + b.v[x0] + b.v[x1] - 512;
        u[cx] = clamp8(128 + ((u_u * su + u_v * sv + (1 << 16)) >> 17));
        v[cx] = clamp8(128 + ((v_u * su + v_v * sv + (1 << 16)) >> 17));
    }
}

#if defined(__SSE2__)
// Reversing 16 bytes or 8 words: in several SSE2 steps, or in SSSE3's one
// byte shuffle where the processor has it.
struct ReverseSse2 {
    static __m128i words(__m128i x) {
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0x1B), 0x1B), 0x4E);
    }
    static __m128i bytes(__m128i x) {
        x = words(x);
        return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    }
};
#else
struct ReverseSse2 {};
#endif
#if defined(__x86_64__) || defined(__i386__)
struct ReverseSsse3 {
    __attribute__((target("ssse3"))) static __m128i words(__m128i x) {
        return _mm_shuffle_epi8(x, _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
    }
    __attribute__((target("ssse3"))) static __m128i bytes(__m128i x) {
        return _mm_shuffle_epi8(x, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    }
};
#endif

// Two source rows of n pixels (n even) that share their chroma row, landing
// on whole 2 × 2 blocks of the camera: each block has one chroma sample, so
// no mean is needed. Reversed rows are read from their end.
template <class Reverse>
__attribute__((always_inline)) inline void shared_rows_body(const std::uint8_t* s0, const std::uint8_t* s1,
                                                             const std::uint8_t* su, const std::uint8_t* sv,
                                                             std::uint32_t n, bool reversed, std::uint8_t* y0,
                                                             std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    std::uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), half = _mm_set1_epi32(1 << 14),
                  k_y = _mm_setr_epi16(y_u, y_v, y_u, y_v, y_u, y_v, y_u, y_v),
                  k_u = _mm_setr_epi16(u_u, u_v, u_u, u_v, u_u, u_v, u_u, u_v),
                  k_v = _mm_setr_epi16(v_u, v_v, v_u, v_v, v_u, v_v, v_u, v_v);
    for (; j + 16 <= n; j += 16) {
        const std::uint32_t s = reversed ? n - 16 - j : j;  // the source pixels s .. s + 15
        const __m128i uc = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(su + s / 2)), zero), c128);
        const __m128i vc = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sv + s / 2)), zero), c128);
        const __m128i lo = _mm_unpacklo_epi16(uc, vc), hi = _mm_unpackhi_epi16(uc, vc);
        auto matrix = [&](__m128i k) {
            return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, k), half), 15),
                                   _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, k), half), 15));
        };
        const __m128i d = matrix(k_y);
        const __m128i d_lo = _mm_unpacklo_epi16(d, d), d_hi = _mm_unpackhi_epi16(d, d);
        for (int r = 0; r < 2; ++r) {
            const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>((r ? s1 : s0) + s));
            __m128i out = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(y8, zero), d_lo),
                                           _mm_add_epi16(_mm_unpackhi_epi8(y8, zero), d_hi));
            if (reversed) out = Reverse::bytes(out);
            _mm_storeu_si128(reinterpret_cast<__m128i*>((r ? y1 : y0) + j), out);
        }
        __m128i cu = _mm_add_epi16(matrix(k_u), c128), cv = _mm_add_epi16(matrix(k_v), c128);
        if (reversed) cu = Reverse::words(cu), cv = Reverse::words(cv);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + j / 2), _mm_packus_epi16(cu, cu));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + j / 2), _mm_packus_epi16(cv, cv));
    }
#endif
    for (; j < n; j += 2) {
        const std::uint32_t s = reversed ? n - 2 - j : j;  // even: the pair s, s + 1
        const int uc = su[s / 2] - 128, vc = sv[s / 2] - 128;
        const int d = (y_u * uc + y_v * vc + (1 << 14)) >> 15;
        const std::uint32_t a = reversed ? 1 : 0;  // which of the pair lands first
        y0[j] = clamp8(s0[s + a] + d), y0[j + 1] = clamp8(s0[s + 1 - a] + d);
        y1[j] = clamp8(s1[s + a] + d), y1[j + 1] = clamp8(s1[s + 1 - a] + d);
        u[j / 2] = clamp8(128 + ((u_u * uc + u_v * vc + (1 << 14)) >> 15));
        v[j / 2] = clamp8(128 + ((v_u * uc + v_v * vc + (1 << 14)) >> 15));
    }
}

void shared_rows_plain(const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t* su, const std::uint8_t* sv,
                       std::uint32_t n, bool reversed, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    shared_rows_body<ReverseSse2>(s0, s1, su, sv, n, reversed, y0, y1, u, v);
}

#if defined(__x86_64__) || defined(__i386__)
// The same with SSSE3's byte shuffle for the reversed rows; chosen at run time.
__attribute__((target("ssse3"))) void shared_rows_ssse3(const std::uint8_t* s0, const std::uint8_t* s1,
                                                        const std::uint8_t* su, const std::uint8_t* sv, std::uint32_t n,
                                                        bool reversed, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
                                                        std::uint8_t* v) {
    shared_rows_body<ReverseSsse3>(s0, s1, su, sv, n, reversed, y0, y1, u, v);
}
#endif

void shared_rows_to_i420(const std::uint8_t* s0, const std::uint8_t* s1, const std::uint8_t* su, const std::uint8_t* sv,
                         std::uint32_t n, bool reversed, std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u,
                         std::uint8_t* v) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return shared_rows_ssse3(s0, s1, su, sv, n, reversed, y0, y1, u, v);
#endif
    shared_rows_plain(s0, s1, su, sv, n, reversed, y0, y1, u, v);
}

// A source line (its own order, a chroma sample to two pixels) as n pixels
// of the camera's row, a chroma sample per pixel.
void widen_line(const rows::Line& l, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    const std::uint32_t n = l.n;
    std::uint32_t j = 0;
#if defined(__SSE2__)
    // Reversed lines of odd length pair their chroma off the 16-pixel steps: left to the loop below.
    if (!l.reversed) {
        for (; j + 16 <= n; j += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + j), _mm_loadu_si128(reinterpret_cast<const __m128i*>(l.y + j)));
            const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.u + j / 2));
            const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.v + j / 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + j), _mm_unpacklo_epi8(u8, u8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + j), _mm_unpacklo_epi8(v8, v8));
        }
    } else if (n % 2 == 0) {
        const auto reverse = [](__m128i x) { return ReverseSse2::bytes(x); };
        for (; j + 16 <= n; j += 16) {
            const std::uint32_t s = n - 16 - j;  // even: the source pixels s .. s + 15 pair up
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + j),
                             reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l.y + s))));
            const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.u + s / 2));
            const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l.v + s / 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(u + j), reverse(_mm_unpacklo_epi8(u8, u8)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(v + j), reverse(_mm_unpacklo_epi8(v8, v8)));
        }
    }
#endif
    for (; j < n; ++j) {
        const std::uint32_t s = l.reversed ? n - 1 - j : j;
        y[j] = l.y[s];
        u[j] = l.u[s / 2];
        v[j] = l.v[s / 2];
    }
}

#if defined(__SSE2__)
// A quarter-turned picture at its own size, straight from the picture's
// columns into the device's rows: each 16 × 16 luma tile and its two 8 × 8
// chroma tiles transposed in registers and converted there, with no strip in
// between. The source's rows are read bottom up where the camera's rows run
// up its columns (a negative stride), so that no bytes need reversing.
struct Turned {
    const Picture& pic;
    const ComposeMaps& m;
    std::uint8_t *y, *u, *v;  // the camera's planes at the picture's top left
    std::size_t w, cw;        // their strides
    bool columns_back;        // the camera's rows take the picture's columns from the right
};

using tiles::Sse2;

// Neither the band's walk down the picture's columns nor its writes across
// the camera's rows is a stream the processor's own prefetch follows: the
// picture's rows are asked for this many ahead, and each camera row's next
// line before the tiles reach it (unasked, those writes wait on memory).
constexpr std::uint32_t source_ahead = 32;

TORVI_TILE_INLINE __m128i chroma_rows(Sse2, const std::uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
TORVI_TILE_INLINE void store_luma(Sse2, std::uint8_t* p, __m128i x, int) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}
TORVI_TILE_INLINE void store_chroma(Sse2, std::uint8_t* p, __m128i x, int) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
}
#ifdef TORVI_TILES_AVX2
using tiles::Avx2;
// 16 chroma columns of a row: the first 8 in the low half, the next 8 in the high.
TORVI_TILE_AVX2 __m256i chroma_rows(Avx2, const std::uint8_t* p) {
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 0x10);
}
TORVI_TILE_AVX2 __m128i half(__m256i x, int lane) {
    return lane ? _mm256_extracti128_si256(x, 1) : _mm256_castsi256_si128(x);
}
TORVI_TILE_AVX2 void store_luma(Avx2, std::uint8_t* p, __m256i x, int lane) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), half(x, lane));
}
TORVI_TILE_AVX2 void store_chroma(Avx2, std::uint8_t* p, __m256i x, int lane) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), half(x, lane));
}
#endif

// 16 camera pixels of 16 × lanes camera rows (even in number and starting on
// an even row and column): `sy` is the luma of the first pixel's source row
// at the first source column of the tile, `su`, `sv` its chroma; `ys`, `cs`
// step to the next pixel's source row.
#define TORVI_TURNED_TILE(O, ATTR, LAMBDA)                                                                                      \
    template <bool Back>                                                                                               \
    ATTR void turned_tile(O, const std::uint8_t* sy, const std::uint8_t* su, const std::uint8_t* sv, std::ptrdiff_t ys, \
                          std::ptrdiff_t cs, std::uint8_t* y, std::size_t w, std::uint8_t* u, std::uint8_t* v,          \
                          std::size_t cw) {                                                                            \
        constexpr int lanes = sizeof(O::V) / 16;                                                                       \
        O::V cu[4], cv[4];                                                                                             \
        transpose8(O{}, chroma_rows(O{}, su), chroma_rows(O{}, su + cs), chroma_rows(O{}, su + 2 * cs),                \
                   chroma_rows(O{}, su + 3 * cs), chroma_rows(O{}, su + 4 * cs), chroma_rows(O{}, su + 5 * cs),         \
                   chroma_rows(O{}, su + 6 * cs), chroma_rows(O{}, su + 7 * cs), cu);                                  \
        transpose8(O{}, chroma_rows(O{}, sv), chroma_rows(O{}, sv + cs), chroma_rows(O{}, sv + 2 * cs),                \
                   chroma_rows(O{}, sv + 3 * cs), chroma_rows(O{}, sv + 4 * cs), chroma_rows(O{}, sv + 5 * cs),         \
                   chroma_rows(O{}, sv + 6 * cs), chroma_rows(O{}, sv + 7 * cs), cv);                                  \
        const O::V zero = O::zero(), c128 = O::set16(128), round = O::set32(1 << 14), k_y = O::set16(y_u, y_v),         \
                   k_u = O::set16(u_u, u_v), k_v = O::set16(v_u, v_v);                                                 \
        O::V even{};                                                                                                   \
        transpose16(O{}, sy, ys, [&](int c, O::V col) LAMBDA {                                                           \
            if (c % 2 == 0) {                                                                                          \
                even = col;                                                                                            \
                return;                                                                                                \
            }                                                                                                          \
            const int k = c / 2;  /* the chroma column of source columns c - 1 and c */                                \
            const O::V uc = O::sub16(k % 2 ? O::hi8(cu[k / 2], zero) : O::lo8(cu[k / 2], zero), c128);                 \
            const O::V vc = O::sub16(k % 2 ? O::hi8(cv[k / 2], zero) : O::lo8(cv[k / 2], zero), c128);                 \
            const O::V lo = O::lo16(uc, vc), hi = O::hi16(uc, vc);                                                     \
            auto matrix = [&](O::V kk) LAMBDA {                                                                          \
                return O::packs32(O::sra32<15>(O::add32(O::madd16(lo, kk), round)),                                    \
                                  O::sra32<15>(O::add32(O::madd16(hi, kk), round)));                                   \
            };                                                                                                         \
            const O::V d = matrix(k_y), d_lo = O::lo16(d, d), d_hi = O::hi16(d, d);                                    \
            auto luma = [&](O::V x) LAMBDA {                                                                             \
                return O::packus16(O::add16(O::lo8(x, zero), d_lo), O::add16(O::hi8(x, zero), d_hi));                  \
            };                                                                                                         \
            const O::V first = luma(Back ? col : even), second = luma(Back ? even : col);                              \
            const O::V ou = O::add16(matrix(k_u), c128), ov = O::add16(matrix(k_v), c128);                             \
            const O::V pu = O::packus16(ou, ou), pv = O::packus16(ov, ov);                                             \
            _Pragma("GCC unroll 2") for (int lane = 0; lane < lanes; ++lane) {                                         \
                /* the camera row of source column c - 1 (or c, taken from the right) */                              \
                const int row = Back ? 16 * lanes - 2 - 16 * lane - (c - 1) : 16 * lane + c - 1;                       \
                store_luma(O{}, y + static_cast<std::size_t>(row) * w, first, lane);                                   \
                store_luma(O{}, y + static_cast<std::size_t>(row + 1) * w, second, lane);                              \
                store_chroma(O{}, u + static_cast<std::size_t>(row / 2) * cw, pu, lane);                               \
                store_chroma(O{}, v + static_cast<std::size_t>(row / 2) * cw, pv, lane);                               \
            }                                                                                                          \
        });                                                                                                            \
    }                                                                                                                  \
    /* Camera rows b .. b + 16 × lanes - 1, every pixel. */                                                          \
    template <bool Back>                                                                                               \
    ATTR void turned_band(O, const Turned& t, std::uint32_t b) {                                                       \
        constexpr std::uint32_t rows = 16 * (sizeof(O::V) / 16);                                                       \
        const Picture& pic = t.pic;                                                                                    \
        const ComposeMaps& m = t.m;                                                                                    \
        const bool up = m.luma_col[0] > m.luma_col[1];                                                                 \
        const std::ptrdiff_t ys = up ? -static_cast<std::ptrdiff_t>(pic.y_stride) : pic.y_stride;                      \
        const std::ptrdiff_t cs = up ? -static_cast<std::ptrdiff_t>(pic.c_stride) : pic.c_stride;                      \
        const std::size_t c0 = m.luma_row[Back ? b + rows - 1 : b];                                                    \
        std::uint8_t* y = t.y + static_cast<std::size_t>(b) * t.w;                                                     \
        std::uint8_t* u = t.u + static_cast<std::size_t>(b / 2) * t.cw;                                                \
        std::uint8_t* v = t.v + static_cast<std::size_t>(b / 2) * t.cw;                                                \
        for (std::uint32_t j0 = 0; j0 < m.out_w; j0 += 16) {                                                           \
            const std::uint32_t j = std::min(j0, m.out_w - 16);                                                        \
            const std::uint8_t* py = pic.y + m.luma_col[j] + c0;                                                       \
            const std::uint8_t* pu = pic.u + m.chroma_col[j] + c0 / 2;                                                 \
            const std::uint8_t* pv = pic.v + m.chroma_col[j] + c0 / 2;                                                 \
            if (j + source_ahead + 16 <= m.out_w) {                                                                    \
                const std::uint8_t* qy = pic.y + m.luma_col[j + source_ahead] + c0;                                    \
                const std::uint8_t* qu = pic.u + m.chroma_col[j + source_ahead] + c0 / 2;                              \
                const std::uint8_t* qv = pic.v + m.chroma_col[j + source_ahead] + c0 / 2;                              \
                for (int r = 0; r < 16; ++r) {                                                                         \
                    __builtin_prefetch(qy + r * ys);                                                                   \
                    __builtin_prefetch(qy + r * ys + rows - 1);                                                        \
                }                                                                                                      \
                for (int r = 0; r < 8; ++r) {                                                                          \
                    __builtin_prefetch(qu + r * cs);                                                                   \
                    __builtin_prefetch(qu + r * cs + rows / 2 - 1);                                                    \
                    __builtin_prefetch(qv + r * cs);                                                                   \
                    __builtin_prefetch(qv + r * cs + rows / 2 - 1);                                                    \
                }                                                                                                      \
            }                                                                                                          \
            /* A camera row's luma line takes four tiles, its chroma line eight. */                                    \
            if (j0 % 64 == 0 && j + 64 + 16 <= m.out_w)                                                                \
                for (std::uint32_t r = 0; r < rows; ++r) {                                                             \
                    __builtin_prefetch(y + r * t.w + j + 64, 1);                                                       \
                    if (r % 2 == 0 && j0 % 128 == 0) {                                                                 \
                        __builtin_prefetch(u + r / 2 * t.cw + j / 2 + 64, 1);                                          \
                        __builtin_prefetch(v + r / 2 * t.cw + j / 2 + 64, 1);                                          \
                    }                                                                                                  \
                }                                                                                                      \
            turned_tile<Back>(O{}, py, pu, pv, ys, cs, y + j, t.w, u + j / 2, v + j / 2, t.cw);                        \
        }                                                                                                              \
    }                                                                                                                  \
    /* Every camera row, a band at a time (the last moved back to end with the picture). */                            \
    template <bool Back>                                                                                               \
    ATTR void turned_all(O, const Turned& t) {                                                                         \
        constexpr std::uint32_t rows = 16 * (sizeof(O::V) / 16);                                                       \
        for (std::uint32_t i0 = 0; i0 < t.m.out_h; i0 += rows) turned_band<Back>(O{}, t, std::min(i0, t.m.out_h - rows)); \
    }

TORVI_TURNED_TILE(Sse2, TORVI_TILE_INLINE, __attribute__((always_inline)))
#ifdef TORVI_TILES_AVX2
TORVI_TURNED_TILE(Avx2, TORVI_TILE_AVX2, __attribute__((target("avx2"), always_inline)))

template <bool Back>
__attribute__((target("avx2"))) void turned_avx2(const Turned& t) {
    turned_all<Back>(Avx2{}, t);
}
#endif

// Black around a picture that starts on an even row and column and is even both ways.
void black_margins(const ComposeMaps& m, std::uint32_t w, std::uint32_t h, std::uint8_t* y, std::uint8_t* u,
                   std::uint8_t* v) {
    const std::uint32_t right = m.left + m.out_w, bottom = m.top + m.out_h, cw = (w + 1) / 2, ch = (h + 1) / 2;
    auto frame = [](std::uint8_t* p, std::size_t stride, std::uint32_t rows, std::uint32_t top, std::uint32_t bottom,
                    std::uint32_t left, std::uint32_t right, std::uint8_t value) {
        std::memset(p, value, top * stride);
        if (left > 0 || right < stride)
            for (std::uint32_t r = top; r < bottom; ++r) {
                std::memset(p + r * stride, value, left);
                std::memset(p + r * stride + right, value, stride - right);
            }
        std::memset(p + bottom * stride, value, (rows - bottom) * stride);
    };
    frame(y, w, h, m.top, bottom, m.left, right, neutral_luma);
    for (std::uint8_t* c : {u, v}) frame(c, cw, ch, m.top / 2, bottom / 2, m.left / 2, right / 2, neutral_chroma);
}

// Whether the picture can be taken this way: quarter-turned at its own size,
// even both ways, on even margins, at least a tile each way.
bool turned_fits(const Picture& pic, int rotation, const ComposeMaps& m) {
    return rotation % 2 == 1 && pic.width % 2 == 0 && pic.height % 2 == 0 && m.left % 2 == 0 && m.top % 2 == 0 &&
           m.out_w >= 16 && m.out_h >= 16;
}

void turned_to_i420(const Turned& t) {
#ifdef TORVI_TILES_AVX2
    if (tiles::has_avx2() && t.m.out_h >= 32) return t.columns_back ? turned_avx2<true>(t) : turned_avx2<false>(t);
#endif
    t.columns_back ? turned_all<true>(Sse2{}, t) : turned_all<false>(Sse2{}, t);
}
#endif

}  // namespace

void compose_camera_i420(const Picture& pic, int rotation, bool mirror, CameraI420& out, ComposeMaps& m) {
    const std::uint32_t w = out.width, h = out.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::size_t luma_bytes = static_cast<std::size_t>(w) * h, chroma_bytes = static_cast<std::size_t>(cw) * ch;
    if (out.planes.size() != luma_bytes + 2 * chroma_bytes) out.planes.resize(luma_bytes + 2 * chroma_bytes);
    if (luma_bytes == 0) return;
    std::uint8_t* yp = out.planes.data();
    std::uint8_t* up = yp + luma_bytes;
    std::uint8_t* vp = up + chroma_bytes;
    if (pic.width <= 0 || pic.height <= 0 || !pic.y || !pic.u || !pic.v) {
        std::memset(yp, neutral_luma, luma_bytes);
        std::memset(up, neutral_chroma, 2 * chroma_bytes);
        return;
    }
    rotation &= 3;
    rows::update_maps(pic, rotation, mirror, w, h, m);
    const bool unscaled = rows::lines_unscaled(pic, rotation, m);
#if defined(__SSE2__)
    if (unscaled && turned_fits(pic, rotation, m)) {
        black_margins(m, w, h, yp, up, vp);
        const std::size_t top = m.top, left = m.left;
        turned_to_i420({pic, m, yp + top * w + left, up + top / 2 * cw + left / 2, vp + top / 2 * cw + left / 2, w, cw,
                        m.luma_row[0] > m.luma_row[1]});
        return;
    }
#endif
    std::optional<rows::UnscaledLines> lines;
    if (unscaled) lines.emplace(pic, rotation, m);

    // Three camera rows: two being made and one all black; the margins are set here once.
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(w);
    if (m.lines.size() < 3 * row_bytes) m.lines.resize(3 * row_bytes);
    Row slots[3];
    for (int k = 0; k < 3; ++k) {
        std::uint8_t* base = m.lines.data() + static_cast<std::size_t>(k) * row_bytes;
        slots[k] = {base, base + w, base + 2 * static_cast<std::size_t>(w)};
        const bool black = k == 2;
        const std::size_t left = black ? w : m.left, right = black ? w : m.left + m.out_w;
        std::memset(slots[k].y, neutral_luma, left);
        std::memset(slots[k].u, neutral_chroma, left);
        std::memset(slots[k].v, neutral_chroma, left);
        std::memset(slots[k].y + right, neutral_luma, w - right);
        std::memset(slots[k].u + right, neutral_chroma, w - right);
        std::memset(slots[k].v + right, neutral_chroma, w - right);
    }
    auto row = [&](std::uint32_t r, int slot) -> const Row& {
        if (r < m.top || r >= m.top + m.out_h) return slots[2];
        const Row& s = slots[slot];
        const std::uint32_t i = r - m.top;
        if (unscaled) widen_line(lines->line(i), s.y + m.left, s.u + m.left, s.v + m.left);
        else rows::gather_row(pic, m, i, s.y + m.left, s.u + m.left, s.v + m.left);
        return s;
    };
    // Rows whose 2 × 2 blocks each fall on one chroma sample of the picture
    // go straight from its lines: the picture at its size in any
    // orientation, starting on an even row and column, an even number wide.
    // (An even first row also keeps both lines of a pair in one transposed block.)
    const bool rows_direct = unscaled && m.left % 2 == 0 && m.top % 2 == 0 && m.out_w % 2 == 0;
    for (std::uint32_t cy = 0; cy < ch; ++cy) {
        const std::uint32_t r0 = 2 * cy;
        const bool pair = r0 + 1 < h;
        if (rows_direct && pair && r0 >= m.top && r0 + 1 < m.top + m.out_h &&
            m.chroma_row[r0 - m.top] == m.chroma_row[r0 + 1 - m.top]) {
            const rows::Line a = lines->line(r0 - m.top), b = lines->line(r0 + 1 - m.top);
            std::uint8_t* ya = yp + static_cast<std::size_t>(r0) * w;
            std::uint8_t* yb = ya + w;
            std::uint8_t* uo = up + static_cast<std::size_t>(cy) * cw;
            std::uint8_t* vo = vp + static_cast<std::size_t>(cy) * cw;
            shared_rows_to_i420(a.y, b.y, a.u, a.v, a.n, a.reversed, ya + m.left, yb + m.left, uo + m.left / 2,
                                vo + m.left / 2);
            const std::uint32_t right = m.left + m.out_w;
            if (m.left > 0 || right < w) {
                for (std::uint8_t* yr : {ya, yb}) {
                    std::memset(yr, neutral_luma, m.left);
                    std::memset(yr + right, neutral_luma, w - right);
                }
                for (std::uint8_t* c : {uo, vo}) {
                    std::memset(c, neutral_chroma, m.left / 2);
                    std::memset(c + right / 2, neutral_chroma, cw - right / 2);
                }
            }
            continue;
        }
        const Row& a = row(r0, 0);
        const Row& b = pair ? row(r0 + 1, 1) : a;
        rows_to_i420(a, b, w, yp + static_cast<std::size_t>(r0) * w, pair ? yp + static_cast<std::size_t>(r0 + 1) * w : nullptr,
                     up + static_cast<std::size_t>(cy) * cw, vp + static_cast<std::size_t>(cy) * cw);
    }
}

}  // namespace torvi::video
