// Where the camera's rows come from in the phone's picture: the maps of
// every orientation and scale, and, for a picture shown at its own size,
// whole source lines (its rows, or its columns transposed into rows) that
// the vector converters take as they take an upright picture's rows.
#pragma once

#include "video/video.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvi::video::rows {

// Rebuilds the maps when the picture's geometry, the orientation or the camera size changed.
void update_maps(const Picture& pic, int rotation, bool mirror, std::uint32_t cw, std::uint32_t ch, ComposeMaps& m);

// The camera's columns take one source line whole, unscaled: a row (rotations
// 0 and 2, the rows themselves may be scaled) or a column (1 and 3, unscaled both ways).
bool lines_unscaled(const Picture& pic, int rotation, const ComposeMaps& m);

// A source line in its own order, two samples to each chroma sample
// (u[x / 2]); `reversed` when the camera's row runs from its end to its start.
struct Line {
    const std::uint8_t* y;
    const std::uint8_t* u;
    const std::uint8_t* v;
    std::uint32_t n;
    bool reversed;
};

// The lines of a picture for which lines_unscaled() holds, asked for in
// increasing camera rows: columns are transposed a block at a time into the
// maps' strip.
class UnscaledLines {
public:
    UnscaledLines(const Picture& pic, int rotation, ComposeMaps& m);
    Line line(std::uint32_t row);

private:
    void transpose_block(std::uint32_t first_row);

    const Picture& pic_;
    ComposeMaps& m_;
    bool columns_;
    bool reversed_;
    std::uint32_t block_start_ = 0, block_end_ = 0;
    std::size_t col0_ = 0, ccol0_ = 0;  // the first source column (luma, chroma) in the block
    std::uint8_t *ty_ = nullptr, *tu_ = nullptr, *tv_ = nullptr;
    std::size_t ty_stride_ = 0, tc_stride_ = 0;
};

// Camera row `row` of a scaled picture, one sample of each plane per pixel
// (out_w of each), read through the maps.
void gather_row(const Picture& pic, const ComposeMaps& m, std::uint32_t row, std::uint8_t* y, std::uint8_t* u,
                std::uint8_t* v);

#if defined(__SSE2__)
// 16 rows of 16 bytes into their 16 columns, in place: four rounds of
// interleaving (bytes, pairs, quads, halves).
inline void transpose16x16(__m128i r[16]) {
    __m128i t1[2][8], t2[4][4], t3[8][2];
    for (int p = 0; p < 8; ++p) {
        t1[0][p] = _mm_unpacklo_epi8(r[2 * p], r[2 * p + 1]);
        t1[1][p] = _mm_unpackhi_epi8(r[2 * p], r[2 * p + 1]);
    }
    for (int c8 = 0; c8 < 2; ++c8)
        for (int q = 0; q < 4; ++q) {
            t2[2 * c8][q] = _mm_unpacklo_epi16(t1[c8][2 * q], t1[c8][2 * q + 1]);
            t2[2 * c8 + 1][q] = _mm_unpackhi_epi16(t1[c8][2 * q], t1[c8][2 * q + 1]);
        }
    for (int c4 = 0; c4 < 4; ++c4)
        for (int s = 0; s < 2; ++s) {
            t3[2 * c4][s] = _mm_unpacklo_epi32(t2[c4][2 * s], t2[c4][2 * s + 1]);
            t3[2 * c4 + 1][s] = _mm_unpackhi_epi32(t2[c4][2 * s], t2[c4][2 * s + 1]);
        }
    for (int c = 0; c < 16; ++c)
        r[c] = c % 2 ? _mm_unpackhi_epi64(t3[c / 2][0], t3[c / 2][1]) : _mm_unpacklo_epi64(t3[c / 2][0], t3[c / 2][1]);
}
#endif

}  // namespace torvi::video::rows
