#include "video/picture_rows.hpp"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace torvi::video::rows {

namespace {

void build_maps(const Picture& pic, int rotation, bool mirror, std::uint32_t cw, std::uint32_t ch, ComposeMaps& m) {
    const std::uint64_t w = static_cast<std::uint64_t>(pic.width), h = static_cast<std::uint64_t>(pic.height);
    const bool turned = rotation == 1 || rotation == 3;
    const std::uint64_t rw = turned ? h : w, rh = turned ? w : h;
    std::uint64_t ow, oh;
    if (rh * cw < rw * ch) {
        ow = cw;
        oh = rh * cw / rw;
    } else {
        oh = ch;
        ow = rw * ch / rh;
    }
    m.out_w = static_cast<std::uint32_t>(std::max<std::uint64_t>(ow, 1));
    m.out_h = static_cast<std::uint32_t>(std::max<std::uint64_t>(oh, 1));
    m.out_w = std::min(m.out_w, cw);
    m.out_h = std::min(m.out_h, ch);
    m.left = (cw - m.out_w) / 2;
    m.top = (ch - m.out_h) / 2;

    const std::size_t ys = static_cast<std::size_t>(pic.y_stride), cs = static_cast<std::size_t>(pic.c_stride);
    // (sx, sy) from the rotated (rx, ry): rows give ry, columns rx; each of sx
    // and sy comes from only one of them, so an offset is a row part plus a column part.
    auto place = [&](std::uint64_t r, bool from_row, std::size_t& luma, std::size_t& chroma) {
        std::uint64_t sx = 0, sy = 0;
        bool is_x = false;
        switch (rotation) {
        case 0: is_x = !from_row; sx = sy = r; break;
        case 1: is_x = from_row; sx = r; sy = h - 1 - r; break;
        case 2: is_x = !from_row; sx = w - 1 - r; sy = h - 1 - r; break;
        default: is_x = from_row; sx = w - 1 - r; sy = r; break;
        }
        if (is_x) {
            luma = static_cast<std::size_t>(sx);
            chroma = static_cast<std::size_t>(sx / 2);
        } else {
            luma = static_cast<std::size_t>(sy) * ys;
            chroma = static_cast<std::size_t>(sy / 2) * cs;
        }
    };
    m.luma_col.resize(m.out_w);
    m.chroma_col.resize(m.out_w);
    for (std::uint32_t j = 0; j < m.out_w; ++j) {
        std::uint64_t rx = j * rw / m.out_w;
        if (mirror) rx = rw - 1 - rx;
        place(rx, false, m.luma_col[j], m.chroma_col[j]);
    }
    m.luma_row.resize(m.out_h);
    m.chroma_row.resize(m.out_h);
    for (std::uint32_t i = 0; i < m.out_h; ++i) place(i * rh / m.out_h, true, m.luma_row[i], m.chroma_row[i]);
}

#if defined(__x86_64__) || defined(__i386__)
#define TORVI_TRANSPOSE_AVX2 1

// Two 16 × 16 tiles side by side (columns c0 .. c0 + 31) in the same
// rounds: AVX2's unpacks keep to each 128-bit half, so each half transposes
// its own tile. Chosen at run time; the program is built for the baseline.
__attribute__((target("avx2"))) void transpose_tile_pair(const std::uint8_t* src, std::size_t stride,
                                                         std::uint8_t* dst, std::size_t dst_stride) {
    __m256i t1[2][8], t2[4][4], t3[8][2];
    for (int p = 0; p < 8; ++p) {
        const std::uint8_t* s = src + 2 * static_cast<std::size_t>(p) * stride;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + stride));
        t1[0][p] = _mm256_unpacklo_epi8(a, b);
        t1[1][p] = _mm256_unpackhi_epi8(a, b);
    }
    for (int c8 = 0; c8 < 2; ++c8)
        for (int q = 0; q < 4; ++q) {
            t2[2 * c8][q] = _mm256_unpacklo_epi16(t1[c8][2 * q], t1[c8][2 * q + 1]);
            t2[2 * c8 + 1][q] = _mm256_unpackhi_epi16(t1[c8][2 * q], t1[c8][2 * q + 1]);
        }
    for (int c4 = 0; c4 < 4; ++c4)
        for (int s = 0; s < 2; ++s) {
            t3[2 * c4][s] = _mm256_unpacklo_epi32(t2[c4][2 * s], t2[c4][2 * s + 1]);
            t3[2 * c4 + 1][s] = _mm256_unpackhi_epi32(t2[c4][2 * s], t2[c4][2 * s + 1]);
        }
    for (int c = 0; c < 16; ++c) {
        const __m256i col = c % 2 ? _mm256_unpackhi_epi64(t3[c / 2][0], t3[c / 2][1])
                                  : _mm256_unpacklo_epi64(t3[c / 2][0], t3[c / 2][1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(c) * dst_stride), _mm256_castsi256_si128(col));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(c + 16) * dst_stride),
                         _mm256_extracti128_si256(col, 1));
    }
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// dst[c][r] = src[r][c] for ncols columns and nrows rows.
void transpose(const std::uint8_t* src, std::size_t stride, std::size_t ncols, std::size_t nrows, std::uint8_t* dst,
               std::size_t dst_stride) {
    std::size_t whole = 0;  // columns done in tiles
#if defined(__SSE2__)
    // 16 × 16 tiles in four rounds of interleaving: bytes, pairs, quads,
    // halves. A band of 16 rows is done across before the next, so each
    // source line is read from memory once.
    whole = ncols / 16 * 16;
    std::size_t r0 = 0;
    for (; r0 + 16 <= nrows; r0 += 16) {
        // The rows a few bands on: their stride defeats the hardware's prefetch.
        if (r0 + 48 <= nrows)
            for (std::size_t k = 32; k < 48; ++k) {
                const std::uint8_t* ahead = src + (r0 + k) * stride;
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                if (ncols > 1) _mm_prefetch(reinterpret_cast<const char*>(ahead + ncols - 1), _MM_HINT_T0);
            }
        std::size_t c0 = 0;
#ifdef TORVI_TRANSPOSE_AVX2
        if (has_avx2())
            for (; c0 + 32 <= whole; c0 += 32) transpose_tile_pair(src + r0 * stride + c0, stride, dst + c0 * dst_stride + r0, dst_stride);
#endif
        for (; c0 < whole; c0 += 16) {
            __m128i t[16];
            for (int k = 0; k < 16; ++k)
                t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (r0 + static_cast<std::size_t>(k)) * stride + c0));
            transpose16x16(t);
            for (int c = 0; c < 16; ++c)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (c0 + static_cast<std::size_t>(c)) * dst_stride + r0), t[c]);
        }
    }
    for (std::size_t r = r0; r < nrows; ++r)
        for (std::size_t c = 0; c < whole; ++c) dst[c * dst_stride + r] = src[r * stride + c];
#endif
    for (std::size_t r = 0; r < nrows; ++r)
        for (std::size_t c = whole; c < ncols; ++c) dst[c * dst_stride + r] = src[r * stride + c];
}

// A cache line of source columns at a time.
constexpr std::uint32_t block_rows = 64;

}  // namespace

void update_maps(const Picture& pic, int rotation, bool mirror, std::uint32_t cw, std::uint32_t ch, ComposeMaps& m) {
    const ComposeMaps::Key key{pic.width, pic.height, pic.y_stride, pic.c_stride, cw, ch, rotation, mirror};
    if (m.key == key) return;
    build_maps(pic, rotation, mirror, cw, ch, m);
    m.key = key;
}

bool lines_unscaled(const Picture& pic, int rotation, const ComposeMaps& m) {
    if (rotation % 2 == 0) return m.out_w == static_cast<std::uint32_t>(pic.width);
    return m.out_w == static_cast<std::uint32_t>(pic.height) && m.out_h == static_cast<std::uint32_t>(pic.width);
}

UnscaledLines::UnscaledLines(const Picture& pic, int rotation, ComposeMaps& m)
    : pic_(pic), m_(m), columns_(rotation % 2 == 1), reversed_(m.out_w > 1 && m.luma_col[0] > m.luma_col[1]) {
    if (!columns_) return;
    const std::size_t h = static_cast<std::size_t>(pic.height), chroma_rows = (h + 1) / 2;
    // Rows rounded up to 16 bytes, so that tiles start on their own boundaries.
    ty_stride_ = (h + 15) / 16 * 16;
    tc_stride_ = (chroma_rows + 15) / 16 * 16;
    const std::size_t chroma_cols = block_rows / 2 + 1;
    m.strip.resize(block_rows * ty_stride_ + 2 * chroma_cols * tc_stride_);
    ty_ = m.strip.data();
    tu_ = ty_ + block_rows * ty_stride_;
    tv_ = tu_ + chroma_cols * tc_stride_;
}

void UnscaledLines::transpose_block(std::uint32_t first_row) {
    block_start_ = first_row;
    block_end_ = std::min(first_row + block_rows, m_.out_h);
    const std::size_t a = m_.luma_row[block_start_], b = m_.luma_row[block_end_ - 1];
    col0_ = std::min(a, b);
    const std::size_t ncols = std::max(a, b) - col0_ + 1;
    ccol0_ = col0_ / 2;
    const std::size_t nccols = (col0_ + ncols - 1) / 2 - ccol0_ + 1;
    const std::size_t h = static_cast<std::size_t>(pic_.height);
    const std::size_t ys = static_cast<std::size_t>(pic_.y_stride), cs = static_cast<std::size_t>(pic_.c_stride);
    transpose(pic_.y + col0_, ys, ncols, h, ty_, ty_stride_);
    transpose(pic_.u + ccol0_, cs, nccols, (h + 1) / 2, tu_, tc_stride_);
    transpose(pic_.v + ccol0_, cs, nccols, (h + 1) / 2, tv_, tc_stride_);
}

Line UnscaledLines::line(std::uint32_t row) {
    if (!columns_) {
        const std::size_t c = m_.chroma_row[row];
        return {pic_.y + m_.luma_row[row], pic_.u + c, pic_.v + c, static_cast<std::uint32_t>(pic_.width), reversed_};
    }
    if (row < block_start_ || row >= block_end_) transpose_block(row);
    const std::size_t sx = m_.luma_row[row];
    const std::size_t k = sx - col0_, kc = sx / 2 - ccol0_;
    return {ty_ + k * ty_stride_, tu_ + kc * tc_stride_, tv_ + kc * tc_stride_, static_cast<std::uint32_t>(pic_.height),
            reversed_};
}

void gather_row(const Picture& pic, const ComposeMaps& m, std::uint32_t row, std::uint8_t* y, std::uint8_t* u,
                std::uint8_t* v) {
    const std::uint8_t* ys = pic.y + m.luma_row[row];
    const std::uint8_t* us = pic.u + m.chroma_row[row];
    const std::uint8_t* vs = pic.v + m.chroma_row[row];
    const std::size_t* lc = m.luma_col.data();
    const std::size_t* cc = m.chroma_col.data();
    for (std::uint32_t j = 0; j < m.out_w; ++j) {
        y[j] = ys[lc[j]];
        u[j] = us[cc[j]];
        v[j] = vs[cc[j]];
    }
}

}  // namespace torvi::video::rows
