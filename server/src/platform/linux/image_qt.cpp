#include "platform/image.hpp"

#include <QImage>

#include <cstring>

namespace torvi::platform {

std::optional<RgbaPixels> decode_image_rgba(std::span<const std::uint8_t> bytes) {
    QImage img;
    if (bytes.empty() || !img.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
    img = img.convertToFormat(QImage::Format_RGBA8888);
    if (img.isNull()) return std::nullopt;
    RgbaPixels out;
    out.width = static_cast<std::uint32_t>(img.width());
    out.height = static_cast<std::uint32_t>(img.height());
    const std::size_t row = static_cast<std::size_t>(out.width) * 4;
    out.rgba.resize(row * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + y * row, img.constScanLine(static_cast<int>(y)), row);
    return out;
}

}  // namespace torvi::platform
