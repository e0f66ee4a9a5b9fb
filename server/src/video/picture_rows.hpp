// Where the camera's rows come from in the phone's picture: the maps of
// every orientation and scale, and, for a picture shown at its own size,
// whole source lines (its rows, or its columns transposed into rows) that
// the vector converters take as they take an upright picture's rows.
#pragma once

#include "video/video.hpp"

#include <cstddef>
#include <cstdint>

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
// maps' strip, already in the camera's order where the lines pair their
// chroma the same way both ways (an even length).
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
    bool turned_back_;  // columns transposed from their end
    std::uint32_t block_start_ = 0, block_end_ = 0;
    std::size_t col0_ = 0, ccol0_ = 0;  // the first source column (luma, chroma) in the block
    std::uint8_t *ty_ = nullptr, *tu_ = nullptr, *tv_ = nullptr;
    std::size_t ty_stride_ = 0, tc_stride_ = 0;
};

// Camera row `row` of a scaled picture, one sample of each plane per pixel
// (out_w of each), read through the maps.
void gather_row(const Picture& pic, const ComposeMaps& m, std::uint32_t row, std::uint8_t* y, std::uint8_t* u,
                std::uint8_t* v);

}  // namespace torvi::video::rows
