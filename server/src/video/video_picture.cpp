#include "video/video.hpp"

#include "platform/image.hpp"
#include "video/picture_rows.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace torvi::video {
namespace embedded {
extern const std::string_view logo_png;
}
namespace {

// The pixel formula in tables: each term once per sample value, and the
// clamp as a look-up over every value the sums can reach.
struct Tables {
    int y[256], bu[256], gu[256], gv[256], rv[256];
    static constexpr int clip_offset = 320;  // sums >> 8 lie in -289 .. 547
    std::uint8_t clip[1024];
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t{};
        for (int i = 0; i < 256; ++i) {
            // -4640 folds in the luma offset and the rounding; R's constant is the same.
            t.y[i] = 298 * i;
            t.bu[i] = 541 * (i - 128) - 4640;
            t.gu[i] = -55 * (i - 128);
            t.gv[i] = -136 * (i - 128) - 4640;
            t.rv[i] = 459 * (i - 128) - 4640;
        }
        for (int i = 0; i < 1024; ++i) t.clip[i] = static_cast<std::uint8_t>(std::clamp(i - Tables::clip_offset, 0, 255));
        return t;
    }();
    return t;
}

#if defined(__x86_64__) || defined(__i386__)
#define TORVI_PIXELS_SSE 1

// 16 pixels' B, G and R (a register each) as 48 bytes of B, G, R: output
// piece t takes from channel c the bytes masks[t][c] picks.
struct Interleave3 {
    __m128i masks[3][3];
};

const Interleave3& interleave3() {
    static const Interleave3 m = [] {
        Interleave3 m{};
        for (int t = 0; t < 3; ++t)
            for (int c = 0; c < 3; ++c) {
                alignas(16) std::int8_t b[16];
                for (int q = 0; q < 16; ++q) {
                    const int k = 16 * t + q;
                    b[q] = static_cast<std::int8_t>(k % 3 == c ? k / 3 : -1);
                }
                std::memcpy(&m.masks[t][c], b, 16);
            }
        return m;
    }();
    return m;
}

// The same formula, 16 pixels at a time in 16-bit lanes. Each product is
// split as 298 = 256 + 42, 541 = 512 + 29, 459 = 512 - 53: the multiples of
// 256 pass the shift whole, and what is left fits 16 bits for every input,
// so the shift floors exactly as the 32-bit sums do; packing saturates as
// the clamp does. Returns the pixels done; the caller finishes the row.
template <int Px, int Sub>
__attribute__((target("ssse3"))) std::uint32_t convert_row_sse(const std::uint8_t* y, const std::uint8_t* u,
                                                              const std::uint8_t* v, std::uint32_t n,
                                                              std::uint8_t* o, std::ptrdiff_t step) {
    const bool mirrored = step < 0;
    if (n < 16) return 0;
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c42 = _mm_set1_epi16(42),
                  c4640 = _mm_set1_epi16(4640), c29 = _mm_set1_epi16(29), c55 = _mm_set1_epi16(55),
                  c136 = _mm_set1_epi16(136), c53 = _mm_set1_epi16(53), alpha = _mm_set1_epi8(-1);
    // Four BGRA pixels to B, G, R in the low 12 bytes (forward) or, for a
    // mirrored row, reversed in the high 12 bytes.
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const Interleave3& il = interleave3();
    std::uint32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        // Per chroma sample: the whole parts and the parts under the shift,
        // then per pixel (each sample twice, or each pixel its own).
        __m128i bw[2], gp[2], rw[2], bp[2], rp[2];
        auto parts = [&](__m128i uc, __m128i vc, __m128i* b_whole, __m128i* r_whole, __m128i* b_part, __m128i* g_part,
                         __m128i* r_part) __attribute__((target("ssse3"))) {
            *b_whole = _mm_add_epi16(uc, uc);
            *r_whole = _mm_add_epi16(vc, vc);
            *b_part = _mm_mullo_epi16(uc, c29);
            *g_part = _mm_add_epi16(_mm_mullo_epi16(uc, c55), _mm_mullo_epi16(vc, c136));  // subtracted
            *r_part = _mm_mullo_epi16(vc, c53);  // subtracted
        };
        if constexpr (Sub == 2) {
            const __m128i uc = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)), zero), c128);
            const __m128i vc = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)), zero), c128);
            __m128i p[5];
            parts(uc, vc, &p[0], &p[1], &p[2], &p[3], &p[4]);
            for (int half = 0; half < 2; ++half) {
                auto twice = [half](__m128i c) { return half ? _mm_unpackhi_epi16(c, c) : _mm_unpacklo_epi16(c, c); };
                bw[half] = twice(p[0]), rw[half] = twice(p[1]), bp[half] = twice(p[2]), gp[half] = twice(p[3]),
                rp[half] = twice(p[4]);
            }
        } else {
            const __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x));
            const __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x));
            parts(_mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), c128), _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), c128),
                  &bw[0], &rw[0], &bp[0], &gp[0], &rp[0]);
            parts(_mm_sub_epi16(_mm_unpackhi_epi8(u8, zero), c128), _mm_sub_epi16(_mm_unpackhi_epi8(v8, zero), c128),
                  &bw[1], &rw[1], &bp[1], &gp[1], &rp[1]);
        }
        __m128i b8[2], g8[2], r8[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i yy = half ? _mm_unpackhi_epi8(y8, zero) : _mm_unpacklo_epi8(y8, zero);
            const __m128i y42 = _mm_sub_epi16(_mm_mullo_epi16(yy, c42), c4640);
            b8[half] = _mm_add_epi16(_mm_add_epi16(yy, bw[half]), _mm_srai_epi16(_mm_add_epi16(y42, bp[half]), 8));
            g8[half] = _mm_add_epi16(yy, _mm_srai_epi16(_mm_sub_epi16(y42, gp[half]), 8));
            r8[half] = _mm_add_epi16(_mm_add_epi16(yy, rw[half]), _mm_srai_epi16(_mm_sub_epi16(y42, rp[half]), 8));
        }
        const __m128i b = _mm_packus_epi16(b8[0], b8[1]), g = _mm_packus_epi16(g8[0], g8[1]),
                      r = _mm_packus_epi16(r8[0], r8[1]);
        if constexpr (Px == 3) {
            // A mirrored row's 16 pixels are stored reversed, from the last one's place.
            const __m128i bb = mirrored ? _mm_shuffle_epi8(b, reverse) : b, gg = mirrored ? _mm_shuffle_epi8(g, reverse) : g,
                          rr = mirrored ? _mm_shuffle_epi8(r, reverse) : r;
            std::uint8_t* first = mirrored ? o - 3 * static_cast<std::ptrdiff_t>(x + 15) : o + 3 * static_cast<std::ptrdiff_t>(x);
            for (int t = 0; t < 3; ++t)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 16 * t),
                                 _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bb, il.masks[t][0]), _mm_shuffle_epi8(gg, il.masks[t][1])),
                                              _mm_shuffle_epi8(rr, il.masks[t][2])));
            continue;
        }
        const __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
        const __m128i ra_lo = _mm_unpacklo_epi8(r, alpha), ra_hi = _mm_unpackhi_epi8(r, alpha);
        const __m128i px[4] = {_mm_unpacklo_epi16(bg_lo, ra_lo), _mm_unpackhi_epi16(bg_lo, ra_lo),
                               _mm_unpacklo_epi16(bg_hi, ra_hi), _mm_unpackhi_epi16(bg_hi, ra_hi)};
        for (int k = 0; k < 4; ++k) {
            // Pixel x + 4k .. x + 4k + 3 of the row.
            std::uint8_t* first = o + static_cast<std::ptrdiff_t>(x + 4 * static_cast<std::uint32_t>(k)) * step;
            if (mirrored) _mm_storeu_si128(reinterpret_cast<__m128i*>(first - 12), _mm_shuffle_epi32(px[k], 0x1B));
            else _mm_storeu_si128(reinterpret_cast<__m128i*>(first), px[k]);
        }
    }
    return x;
}

// Twice as wide, with every value in a register of its own (arrays of
// vectors end up on the stack). AVX2 unpacks stay inside each 128-bit half:
// luma widened by them holds pixels 0-7 and 16-23 (low) and 8-15 and 24-31
// (high), and chroma widened across the halves then doubled by the same
// unpacks lines up with it; the packs put the pixels back in order.
// Chosen at run time: the program itself is built for the baseline.
#define TORVI_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Byte patterns for 16 pixels' B, G, R (one 128-bit half): each channel
// shuffled so that pixel k's byte sits at (3k + c) mod 16, which is where it
// lands in whichever 16-byte piece holds it; each piece then takes channel
// (piece + q) mod 3 at byte q.
struct BgrPatterns {
    std::int8_t shuffle[3][16];
    std::int8_t select[3][16];  // bytes q with q mod 3 == c
};
constexpr BgrPatterns bgr_patterns = [] {
    BgrPatterns p{};
    for (int q = 0; q < 16; ++q)
        for (int c = 0; c < 3; ++c) {
            p.shuffle[c][q] = static_cast<std::int8_t>((11 * (q - c + 16)) % 16);  // 11 = 1/3 mod 16
            p.select[c][q] = static_cast<std::int8_t>(q % 3 == c ? -1 : 0);
        }
    return p;
}();

struct Avx2Consts {
    __m256i c128, c42, c4640, c29, c55, c136, c53;
};

TORVI_AVX2_INLINE Avx2Consts avx2_consts() {
    Avx2Consts k{_mm256_set1_epi16(128), _mm256_set1_epi16(42), _mm256_set1_epi16(4640), _mm256_set1_epi16(29),
                 _mm256_set1_epi16(55),  _mm256_set1_epi16(136), _mm256_set1_epi16(53)};
    // Hidden from the compiler, which would otherwise turn each product
    // into several shifts and adds: one multiply is cheaper.
    __asm__("" : "+x"(k.c42), "+x"(k.c29), "+x"(k.c55), "+x"(k.c136), "+x"(k.c53));
    return k;
}

// 16 pixels' B, G, R in 16-bit lanes from their luma and chroma less 128.
TORVI_AVX2_INLINE void pixels16(__m256i yy, __m256i uc, __m256i vc, const Avx2Consts& k, __m256i& b, __m256i& g,
                                __m256i& r) {
    const __m256i y42 = _mm256_sub_epi16(_mm256_mullo_epi16(yy, k.c42), k.c4640);
    const __m256i gp = _mm256_add_epi16(_mm256_mullo_epi16(uc, k.c55), _mm256_mullo_epi16(vc, k.c136));
    b = _mm256_add_epi16(_mm256_add_epi16(yy, _mm256_add_epi16(uc, uc)),
                         _mm256_srai_epi16(_mm256_add_epi16(y42, _mm256_mullo_epi16(uc, k.c29)), 8));
    g = _mm256_add_epi16(yy, _mm256_srai_epi16(_mm256_sub_epi16(y42, gp), 8));
    r = _mm256_add_epi16(_mm256_add_epi16(yy, _mm256_add_epi16(vc, vc)),
                         _mm256_srai_epi16(_mm256_sub_epi16(y42, _mm256_mullo_epi16(vc, k.c53)), 8));
}

// 32 pixels' B, G, R bytes, in order, from 32 luma bytes and their chroma:
// 16 samples each (Sub 2) or 32 (Sub 1).
template <int Sub>
TORVI_AVX2_INLINE void pixels32(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                const Avx2Consts& k, __m256i& b, __m256i& g, __m256i& r) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    __m256i u_lo, u_hi, v_lo, v_hi;
    if constexpr (Sub == 2) {
        const __m256i uc = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))), k.c128);
        const __m256i vc = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), k.c128);
        u_lo = _mm256_unpacklo_epi16(uc, uc), u_hi = _mm256_unpackhi_epi16(uc, uc);
        v_lo = _mm256_unpacklo_epi16(vc, vc), v_hi = _mm256_unpackhi_epi16(vc, vc);
    } else {
        const __m256i u8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
        const __m256i v8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
        u_lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(u8, zero), k.c128);
        u_hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(u8, zero), k.c128);
        v_lo = _mm256_sub_epi16(_mm256_unpacklo_epi8(v8, zero), k.c128);
        v_hi = _mm256_sub_epi16(_mm256_unpackhi_epi8(v8, zero), k.c128);
    }
    __m256i b0, g0, r0, b1, g1, r1;
    pixels16(_mm256_unpacklo_epi8(y8, zero), u_lo, v_lo, k, b0, g0, r0);
    pixels16(_mm256_unpackhi_epi8(y8, zero), u_hi, v_hi, k, b1, g1, r1);
    b = _mm256_packus_epi16(b0, b1);
    g = _mm256_packus_epi16(g0, g1);
    r = _mm256_packus_epi16(r0, r1);
}

// 32 bytes in the opposite order.
TORVI_AVX2_INLINE __m256i reverse32(__m256i c) {
    const __m256i in_half = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                             10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(c, in_half), 0x4E);
}

TORVI_AVX2_INLINE __m256i pattern(const std::int8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// 32 pixels as 96 bytes of B, G, R from `o`.
TORVI_AVX2_INLINE void store_bgr32(std::uint8_t* o, __m256i b, __m256i g, __m256i r) {
    const BgrPatterns& p = bgr_patterns;
    const __m256i bs = _mm256_shuffle_epi8(b, pattern(p.shuffle[0])), gs = _mm256_shuffle_epi8(g, pattern(p.shuffle[1])),
                  rs = _mm256_shuffle_epi8(r, pattern(p.shuffle[2]));
    const __m256i s0 = pattern(p.select[0]), s1 = pattern(p.select[1]), s2 = pattern(p.select[2]);
    // Piece t takes G where q mod 3 == 1 - t and R where q mod 3 == 2 - t.
    const __m256i piece0 = _mm256_blendv_epi8(_mm256_blendv_epi8(bs, gs, s1), rs, s2);
    const __m256i piece1 = _mm256_blendv_epi8(_mm256_blendv_epi8(bs, gs, s0), rs, s1);
    const __m256i piece2 = _mm256_blendv_epi8(_mm256_blendv_epi8(bs, gs, s2), rs, s0);
    // Each half made its own 48 bytes (pixels 0-15 low, 16-31 high): in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(piece0, piece1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(piece2, piece0, 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(piece1, piece2, 0x31));
}

// 32 pixels as 128 bytes of B, G, R, A from `o`.
TORVI_AVX2_INLINE void store_bgra32(std::uint8_t* o, __m256i b, __m256i g, __m256i r) {
    const __m256i alpha = _mm256_set1_epi8(-1);
    const __m256i bg_lo = _mm256_unpacklo_epi8(b, g), bg_hi = _mm256_unpackhi_epi8(b, g);
    const __m256i ra_lo = _mm256_unpacklo_epi8(r, alpha), ra_hi = _mm256_unpackhi_epi8(r, alpha);
    // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
    const __m256i q0 = _mm256_unpacklo_epi16(bg_lo, ra_lo), q1 = _mm256_unpackhi_epi16(bg_lo, ra_lo);
    const __m256i q2 = _mm256_unpacklo_epi16(bg_hi, ra_hi), q3 = _mm256_unpackhi_epi16(bg_hi, ra_hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 96), _mm256_permute2x128_si256(q2, q3, 0x31));
}

template <int Px, int Sub>
__attribute__((target("avx2"))) std::uint32_t convert_row_avx2(const std::uint8_t* y, const std::uint8_t* u,
                                                              const std::uint8_t* v, std::uint32_t n,
                                                              std::uint8_t* o, std::ptrdiff_t step) {
    const bool mirrored = step < 0;
    const std::uint32_t blocks = n / 32;
    const Avx2Consts k = avx2_consts();
    // A mirrored row's blocks go from its end, so that the stores still
    // climb through memory; each block's pixels are reversed and stored
    // from the place of its last one.
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const std::uint32_t x = 32 * (mirrored ? blocks - 1 - i : i);
        __m256i b, g, r;
        pixels32<Sub>(y + x, u + x / Sub, v + x / Sub, k, b, g, r);
        std::uint8_t* first = o + static_cast<std::ptrdiff_t>(x) * step;
        if (mirrored) {
            b = reverse32(b), g = reverse32(g), r = reverse32(r);
            first -= 31 * Px;
        }
        if constexpr (Px == 3) store_bgr32(first, b, g, r);
        else store_bgra32(first, b, g, r);
    }
    return 32 * blocks;
}

bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// One row, Sub pixels to each chroma sample (2, or 1 for a gathered row);
// `step` bytes from one pixel to the next (negative for a mirrored row), Px
// bytes written for each.
template <int Px, int Sub>
void convert_row_scalar(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t n,
                 std::uint8_t* o, std::ptrdiff_t step) {
    const Tables& t = tables();
    const std::uint8_t* clip = t.clip + Tables::clip_offset;
    auto put = [clip](std::uint8_t* p, int yy, int cb, int cg, int cr) {
        p[0] = clip[(yy + cb) >> 8];
        p[1] = clip[(yy + cg) >> 8];
        p[2] = clip[(yy + cr) >> 8];
        if constexpr (Px == 4) p[3] = 255;
    };
    if constexpr (Sub == 1) {
        for (std::uint32_t x = 0; x < n; ++x, o += step)
            put(o, t.y[y[x]], t.bu[u[x]], t.gu[u[x]] + t.gv[v[x]], t.rv[v[x]]);
        return;
    }
    for (std::uint32_t x = 0; x < n; x += 2) {
        const int cb = t.bu[u[x / 2]], cg = t.gu[u[x / 2]] + t.gv[v[x / 2]], cr = t.rv[v[x / 2]];
        put(o, t.y[y[x]], cb, cg, cr);
        o += step;
        if (x + 1 < n) {
            put(o, t.y[y[x + 1]], cb, cg, cr);
            o += step;
        }
    }
}

template <int Px, int Sub = 2>
void convert_row(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t n,
                 std::uint8_t* o, std::ptrdiff_t step) {
    std::uint32_t done = 0;
#ifdef TORVI_PIXELS_SSE
    if (has_avx2()) done = convert_row_avx2<Px, Sub>(y, u, v, n, o, step);
    if (has_ssse3())
        done += convert_row_sse<Px, Sub>(y + done, u + done / Sub, v + done / Sub, n - done,
                                         o + static_cast<std::ptrdiff_t>(done) * step, step);
#endif
    // `done` is even, so the chroma stays in step.
    convert_row_scalar<Px, Sub>(y + done, u + done / Sub, v + done / Sub, n - done,
                                o + static_cast<std::ptrdiff_t>(done) * step, step);
}

template <int Px>
void convert_picture(const Picture& pic, std::uint8_t* out, std::size_t stride) {
    for (int row = 0; row < pic.height; ++row) {
        const std::size_t c = static_cast<std::size_t>(row / 2) * pic.c_stride;
        convert_row<Px>(pic.y + static_cast<std::size_t>(row) * pic.y_stride, pic.u + c, pic.v + c,
                        static_cast<std::uint32_t>(pic.width), out + static_cast<std::size_t>(row) * stride, Px);
    }
}

// The picture overwrites its own rectangle: only the black around it needs
// clearing, which saves a pass over the whole buffer every frame.
void clear_margins(std::uint8_t* out, std::size_t row_bytes, std::uint32_t height, const ComposeMaps& m) {
    const std::size_t left = static_cast<std::size_t>(m.left) * 3;
    const std::size_t right = left + static_cast<std::size_t>(m.out_w) * 3;
    std::memset(out, 0, static_cast<std::size_t>(m.top) * row_bytes);
    if (left > 0 || right < row_bytes)
        for (std::uint32_t r = m.top; r < m.top + m.out_h; ++r) {
            std::uint8_t* row = out + r * row_bytes;
            std::memset(row, 0, left);
            std::memset(row + right, 0, row_bytes - right);
        }
    const std::size_t below = static_cast<std::size_t>(m.top + m.out_h);
    std::memset(out + below * row_bytes, 0, (height - below) * row_bytes);
}

}  // namespace

void compose_camera_picture(const Picture& pic, int rotation, bool mirror, CameraPicture& out, ComposeMaps& m) {
    const std::size_t bytes = static_cast<std::size_t>(out.width) * out.height * 3;
    if (out.bgr.size() != bytes) out.bgr.resize(bytes);
    if (bytes == 0) return;
    if (pic.width <= 0 || pic.height <= 0 || !pic.y || !pic.u || !pic.v) {
        std::memset(out.bgr.data(), 0, bytes);
        return;
    }
    rotation &= 3;
    rows::update_maps(pic, rotation, mirror, out.width, out.height, m);
    const std::size_t row_bytes = static_cast<std::size_t>(out.width) * 3;
    clear_margins(out.bgr.data(), row_bytes, out.height, m);
    auto at = [&](std::uint32_t i) {
        return out.bgr.data() + (m.top + i) * row_bytes + static_cast<std::size_t>(m.left) * 3;
    };
    if (rows::lines_unscaled(pic, rotation, m)) {
        // Whole source lines, the common case of a camera the stream's size
        // (a turned picture's columns arrive transposed).
        rows::UnscaledLines lines(pic, rotation, m);
        for (std::uint32_t i = 0; i < m.out_h; ++i) {
            const rows::Line l = lines.line(i);
            std::uint8_t* o = at(i);
            if (l.reversed) o += (static_cast<std::size_t>(m.out_w) - 1) * 3;
            convert_row<3>(l.y, l.u, l.v, l.n, o, l.reversed ? -3 : 3);
        }
        return;
    }
    // Scaled: each row gathered through the maps, a chroma sample per pixel.
    if (m.lines.size() < 3 * static_cast<std::size_t>(m.out_w)) m.lines.resize(3 * static_cast<std::size_t>(m.out_w));
    std::uint8_t* gy = m.lines.data();
    std::uint8_t* gu = gy + m.out_w;
    std::uint8_t* gv = gu + m.out_w;
    for (std::uint32_t i = 0; i < m.out_h; ++i) {
        rows::gather_row(pic, m, i, gy, gu, gv);
        convert_row<3, 1>(gy, gu, gv, m.out_w, at(i), 3);
    }
}

void compose_camera_picture(const Picture& pic, int rotation, bool mirror, CameraPicture& out) {
    ComposeMaps maps;
    compose_camera_picture(pic, rotation, mirror, out, maps);
}

CameraPicture build_idle_picture(std::uint32_t cw, std::uint32_t ch, const RgbaImage* logo) {
    CameraPicture pic;
    pic.width = cw;
    pic.height = ch;
    pic.bgr.resize(static_cast<std::size_t>(cw) * ch * 3);
    if (cw == 0 || ch == 0) return pic;
    const std::size_t row_bytes = static_cast<std::size_t>(cw) * 3;
    for (std::uint32_t r = 0; r < ch; ++r) {
        const float t = static_cast<float>(r) / static_cast<float>(ch);
        auto level = [t](float base, float fall) {
            return static_cast<std::uint8_t>(std::clamp(base - fall * t, 0.0f, 255.0f));
        };
        const std::uint8_t b = level(58, 22), g = level(34, 14), red = level(22, 12);
        std::uint8_t* o = pic.bgr.data() + r * row_bytes;
        for (std::uint32_t x = 0; x < cw; ++x, o += 3) {
            o[0] = b;
            o[1] = g;
            o[2] = red;
        }
    }
    if (!logo || logo->width == 0 || logo->height == 0 ||
        logo->rgba.size() < static_cast<std::size_t>(logo->width) * logo->height * 4)
        return pic;

    const std::uint64_t lw = logo->width, lh = logo->height;
    const std::uint64_t tw = cw < 34 ? 16 : cw / 2;
    const std::uint64_t th = std::min<std::uint64_t>(std::max<std::uint64_t>(tw * lh / lw, 1), ch);
    const std::uint64_t left = tw > cw ? 0 : (cw - tw) / 2;
    const std::uint64_t top = (ch - th) / 2;
    const std::uint64_t drawn = std::min<std::uint64_t>(tw, cw - left);
    for (std::uint64_t y = 0; y < th; ++y) {
        const std::uint8_t* src_row = logo->rgba.data() + (y * lh / th) * lw * 4;
        std::uint8_t* o = pic.bgr.data() + (top + y) * row_bytes + left * 3;
        for (std::uint64_t x = 0; x < drawn; ++x, o += 3) {
            const std::uint8_t* s = src_row + (x * lw / tw) * 4;
            const unsigned a = s[3];
            if (a == 0) continue;
            auto blend = [a](unsigned logo_c, unsigned out_c) {
                return static_cast<std::uint8_t>((logo_c * a + out_c * (255 - a)) / 255);
            };
            o[2] = blend(s[0], o[2]);
            o[1] = blend(s[1], o[1]);
            o[0] = blend(s[2], o[0]);
        }
    }
    return pic;
}

void i420_to_bgr(const Picture& pic, std::uint8_t* out, std::size_t stride) { convert_picture<3>(pic, out, stride); }
void i420_to_bgra(const Picture& pic, std::uint8_t* out, std::size_t stride) { convert_picture<4>(pic, out, stride); }

void i420_rows_to_bgra(const Picture& pic, int first_row, int rows, std::uint8_t* out, std::size_t stride) {
    for (int i = 0; i < rows; ++i) {
        const int row = first_row + i;
        const std::size_t c = static_cast<std::size_t>(row / 2) * pic.c_stride;
        convert_row<4>(pic.y + static_cast<std::size_t>(row) * pic.y_stride, pic.u + c, pic.v + c,
                       static_cast<std::uint32_t>(pic.width), out + static_cast<std::size_t>(i) * stride, 4);
    }
}

const RgbaImage* logo() {
    static const std::optional<RgbaImage> decoded = []() -> std::optional<RgbaImage> {
        auto img = platform::decode_image_rgba(protocol::as_bytes(embedded::logo_png));
        if (!img) return std::nullopt;
        return RgbaImage{img->width, img->height, std::move(img->rgba)};
    }();
    return decoded ? &*decoded : nullptr;
}

}  // namespace torvi::video
