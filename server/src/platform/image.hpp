// Decoding of image files held in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torvi::platform {

struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // R, G, B, A, not premultiplied, tight rows
};

// PNG, JPEG and the other formats the image library reads; none when the
// bytes are not a picture it can decode.
std::optional<RgbaPixels> decode_image_rgba(std::span<const std::uint8_t> bytes);

}  // namespace torvi::platform
