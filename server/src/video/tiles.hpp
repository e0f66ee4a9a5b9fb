// 16 × 16 byte tiles transposed in registers, for the paths that turn a
// picture a quarter: the vector operations of one register width, 128 bits
// (SSE2, the build's baseline) or 256 (AVX2, chosen at run time), whose
// operations keep to each 128-bit half, so that each half holds a tile of its own.
#pragma once

#if defined(__SSE2__)

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

namespace torvi::video::tiles {

// Two 16-bit words in one 32-bit lane, `a` first.
constexpr std::uint32_t pair16(short a, short b) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16 | static_cast<std::uint16_t>(a);
}

#define TORVI_TILE_INLINE __attribute__((always_inline)) inline

#define TORVI_TILE_OPS(NAME, VEC, PRE, BITS, ATTR)                                                                     \
    struct NAME {                                                                                                      \
        using V = VEC;                                                                                                 \
        static ATTR V load(const std::uint8_t* p) { return PRE##_loadu_si##BITS(reinterpret_cast<const V*>(p)); }       \
        static ATTR V zero() { return PRE##_setzero_si##BITS(); }                                                      \
        static ATTR V set16(short a, short b) { return PRE##_set1_epi32(static_cast<int>(pair16(a, b))); }               \
        static ATTR V set16(short a) { return PRE##_set1_epi16(a); }                                                   \
        static ATTR V set32(int a) { return PRE##_set1_epi32(a); }                                                     \
        static ATTR V lo8(V a, V b) { return PRE##_unpacklo_epi8(a, b); }                                              \
        static ATTR V hi8(V a, V b) { return PRE##_unpackhi_epi8(a, b); }                                              \
        static ATTR V lo16(V a, V b) { return PRE##_unpacklo_epi16(a, b); }                                            \
        static ATTR V hi16(V a, V b) { return PRE##_unpackhi_epi16(a, b); }                                            \
        static ATTR V lo32(V a, V b) { return PRE##_unpacklo_epi32(a, b); }                                            \
        static ATTR V hi32(V a, V b) { return PRE##_unpackhi_epi32(a, b); }                                            \
        static ATTR V lo64(V a, V b) { return PRE##_unpacklo_epi64(a, b); }                                            \
        static ATTR V hi64(V a, V b) { return PRE##_unpackhi_epi64(a, b); }                                            \
        static ATTR V add16(V a, V b) { return PRE##_add_epi16(a, b); }                                                \
        static ATTR V sub16(V a, V b) { return PRE##_sub_epi16(a, b); }                                                \
        static ATTR V add32(V a, V b) { return PRE##_add_epi32(a, b); }                                                \
        static ATTR V madd16(V a, V b) { return PRE##_madd_epi16(a, b); }                                              \
        template <int N>                                                                                               \
        static ATTR V sra32(V a) {                                                                                     \
            return PRE##_srai_epi32(a, N);                                                                             \
        }                                                                                                              \
        static ATTR V packs32(V a, V b) { return PRE##_packs_epi32(a, b); }                                            \
        static ATTR V packus16(V a, V b) { return PRE##_packus_epi16(a, b); }                                          \
    };

TORVI_TILE_OPS(Sse2, __m128i, _mm, 128, TORVI_TILE_INLINE)

// Eight rows from `src` interleaved in three rounds (bytes, pairs, quads):
// value k holds columns 2k and 2k + 1 of the eight rows, 8 bytes each; then
// two such halves give the 16 rows' columns, column c (in each 128-bit half)
// to put(c, value), in increasing c. Every value is named, none in an array
// the compiler would keep on the stack, and rows are taken four at a time, so
// that few values are alive at once. Written once for each register width,
// as each needs its own target.
#define TORVI_TRANSPOSE16(O, ATTR)                                                                                      \
    ATTR void eight_rows(O, const std::uint8_t* src, std::ptrdiff_t stride, O::V out[8]) {                            \
        O::V q[2][4];                                                                                                  \
        _Pragma("GCC unroll 2") for (int h = 0; h < 2; ++h) {                                                          \
            const std::uint8_t* s = src + 4 * h * stride;                                                              \
            const O::V r0 = O::load(s), r1 = O::load(s + stride), r2 = O::load(s + 2 * stride),                        \
                       r3 = O::load(s + 3 * stride);                                                                   \
            const O::V a = O::lo8(r0, r1), b = O::hi8(r0, r1), c = O::lo8(r2, r3), d = O::hi8(r2, r3);                 \
            q[h][0] = O::lo16(a, c), q[h][1] = O::hi16(a, c), q[h][2] = O::lo16(b, d), q[h][3] = O::hi16(b, d);        \
        }                                                                                                              \
        _Pragma("GCC unroll 4") for (int k = 0; k < 4; ++k) {                                                          \
            out[2 * k] = O::lo32(q[0][k], q[1][k]);                                                                    \
            out[2 * k + 1] = O::hi32(q[0][k], q[1][k]);                                                                \
        }                                                                                                              \
    }                                                                                                                  \
    template <class Put>                                                                                               \
    ATTR void transpose16(O, const std::uint8_t* src, std::ptrdiff_t stride, Put put) {                                \
        O::V top[8], bottom[8];                                                                                        \
        eight_rows(O{}, src, stride, top);                                                                             \
        eight_rows(O{}, src + 8 * stride, stride, bottom);                                                             \
        _Pragma("GCC unroll 8") for (int k = 0; k < 8; ++k) {                                                          \
            put(2 * k, O::lo64(top[k], bottom[k]));                                                                    \
            put(2 * k + 1, O::hi64(top[k], bottom[k]));                                                                \
        }                                                                                                              \
    }                                                                                                                  \
    /* An 8 × 8 tile (the first 8 bytes of eight rows in each half): value k holds columns 2k and 2k + 1. */           \
    ATTR void transpose8(O, O::V r0, O::V r1, O::V r2, O::V r3, O::V r4, O::V r5, O::V r6, O::V r7, O::V out[4]) {     \
        const O::V a = O::lo8(r0, r1), b = O::lo8(r2, r3), c = O::lo8(r4, r5), d = O::lo8(r6, r7);                     \
        const O::V ab0 = O::lo16(a, b), ab1 = O::hi16(a, b), cd0 = O::lo16(c, d), cd1 = O::hi16(c, d);                 \
        out[0] = O::lo32(ab0, cd0), out[1] = O::hi32(ab0, cd0), out[2] = O::lo32(ab1, cd1), out[3] = O::hi32(ab1, cd1); \
    }

TORVI_TRANSPOSE16(Sse2, TORVI_TILE_INLINE)

#if defined(__x86_64__) || defined(__i386__)
#define TORVI_TILES_AVX2 1
#define TORVI_TILE_AVX2 __attribute__((target("avx2"), always_inline)) inline
TORVI_TILE_OPS(Avx2, __m256i, _mm256, 256, TORVI_TILE_AVX2)
TORVI_TRANSPOSE16(Avx2, TORVI_TILE_AVX2)

inline bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace torvi::video::tiles

#endif
