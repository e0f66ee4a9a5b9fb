#include "video/picture_rows.hpp"

#include "video/tiles.hpp"

#include <algorithm>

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

#if defined(__SSE2__)
using tiles::Sse2;

// One 16 × 16 tile from `src` into `dst`.
void transpose_tile(const std::uint8_t* src, std::ptrdiff_t stride, std::uint8_t* dst, std::size_t dst_stride) {
    transpose16(Sse2{}, src, stride, [&](int c, __m128i col) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(c) * dst_stride), col);
    });
}

#ifdef TORVI_TILES_AVX2
using tiles::Avx2;
using tiles::has_avx2;

// Two tiles side by side (columns c0 .. c0 + 31) in the same rounds. Chosen
// at run time; the program is built for the baseline.
__attribute__((target("avx2"))) void transpose_tile_pair(const std::uint8_t* src, std::ptrdiff_t stride,
                                                         std::uint8_t* dst, std::size_t dst_stride) {
    transpose16(Avx2{}, src, stride, [&](int c, __m256i col) __attribute__((target("avx2"), always_inline)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(c) * dst_stride), _mm256_castsi256_si128(col));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<std::size_t>(c + 16) * dst_stride),
                         _mm256_extracti128_si256(col, 1));
    });
}

#endif
#endif

// Rows read ahead of a band: two bands on.
constexpr std::size_t prefetch_rows = 32;

// dst[c][r] = src[r][c] for ncols columns and nrows rows.
void transpose(const std::uint8_t* src, std::ptrdiff_t stride, std::size_t ncols, std::size_t nrows, std::uint8_t* dst,
               std::size_t dst_stride) {
#if defined(__SSE2__)
    // 16 × 16 tiles in four rounds of interleaving: bytes, pairs, quads,
    // halves. A band of 16 rows is done across before the next, so each
    // source line is read from memory once. A last band or tile that does
    // not fill 16 is taken 16 from the end, over what is done already.
    if (ncols >= 16 && nrows >= 16) {
        for (std::size_t band = 0; band < nrows; band += 16) {
            const std::size_t r0 = std::min(band, nrows - 16);
            // The rows a few bands on: their stride defeats the hardware's prefetch.
            if (r0 + prefetch_rows + 16 <= nrows)
                for (std::size_t k = prefetch_rows; k < prefetch_rows + 16; ++k) {
                    const std::uint8_t* ahead = src + static_cast<std::ptrdiff_t>(r0 + k) * stride;
                    _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + ncols - 1), _MM_HINT_T0);
                }
            const std::uint8_t* band_src = src + static_cast<std::ptrdiff_t>(r0) * stride;
            std::size_t c0 = 0;
            auto tile = [&](std::size_t c) { return std::min(c, ncols - 16); };
#ifdef TORVI_TILES_AVX2
            if (has_avx2())
                for (; c0 + 32 <= ncols; c0 += 32)
                    transpose_tile_pair(band_src + c0, stride, dst + c0 * dst_stride + r0, dst_stride);
#endif
            for (; c0 < ncols; c0 += 16)
                transpose_tile(band_src + tile(c0), stride, dst + tile(c0) * dst_stride + r0, dst_stride);
        }
        return;
    }
#endif
    for (std::size_t r = 0; r < nrows; ++r)
        for (std::size_t c = 0; c < ncols; ++c) dst[c * dst_stride + r] = src[static_cast<std::ptrdiff_t>(r) * stride + static_cast<std::ptrdiff_t>(c)];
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
    : pic_(pic), m_(m), columns_(rotation % 2 == 1), reversed_(m.out_w > 1 && m.luma_col[0] > m.luma_col[1]),
      turned_back_(columns_ && reversed_ && pic.height % 2 == 0) {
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
    const std::size_t h = static_cast<std::size_t>(pic_.height), chroma_h = (h + 1) / 2;
    const std::size_t ys = static_cast<std::size_t>(pic_.y_stride), cs = static_cast<std::size_t>(pic_.c_stride);
    // Columns that the camera's rows run up are read from the bottom row up.
    const std::ptrdiff_t dir = turned_back_ ? -1 : 1;
    const std::uint8_t* y0 = pic_.y + (turned_back_ ? (h - 1) * ys : 0) + col0_;
    const std::uint8_t* u0 = pic_.u + (turned_back_ ? (chroma_h - 1) * cs : 0) + ccol0_;
    const std::uint8_t* v0 = pic_.v + (turned_back_ ? (chroma_h - 1) * cs : 0) + ccol0_;
    transpose(y0, dir * static_cast<std::ptrdiff_t>(ys), ncols, h, ty_, ty_stride_);
    transpose(u0, dir * static_cast<std::ptrdiff_t>(cs), nccols, chroma_h, tu_, tc_stride_);
    transpose(v0, dir * static_cast<std::ptrdiff_t>(cs), nccols, chroma_h, tv_, tc_stride_);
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
            reversed_ && !turned_back_};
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
