// QImage to tight RGBA rows, for the Qt-bound image services.
#pragma once

#include "platform/image.hpp"

#include <QImage>

#include <cstring>

namespace torvi::platform::detail {

inline RgbaPixels rgba_pixels(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_RGBA8888);
    RgbaPixels out;
    out.width = static_cast<std::uint32_t>(img.width());
    out.height = static_cast<std::uint32_t>(img.height());
    const std::size_t row = static_cast<std::size_t>(out.width) * 4;
    out.rgba.resize(row * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + y * row, img.constScanLine(static_cast<int>(y)), row);
    return out;
}

}  // namespace torvi::platform::detail
