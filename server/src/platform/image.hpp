// Decoding and encoding of image files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvi::platform {

struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // R, G, B, A, not premultiplied, tight rows
};

struct GrayPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> gray;  // one byte a pixel, tight rows
};

// Whether the bytes start as a PNG file does.
bool is_png(std::span<const std::uint8_t> bytes);

// PNG, JPEG and the other formats the image library reads; none when the
// bytes are not a picture it can decode.
std::optional<RgbaPixels> decode_image_rgba(std::span<const std::uint8_t> bytes);

// The picture as PNG bytes: the bytes themselves when they are a PNG, else a
// fresh encoding. None for what is not a picture, is empty or has more than
// `max_pixels`; the size is checked before anything is decoded.
std::optional<std::vector<std::uint8_t>> image_as_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels);

// A photo in grey, turned as its EXIF orientation says and scaled down so
// that its longer side is at most `max_side`. The error is a short reason.
std::expected<GrayPixels, std::string> load_gray_upright(const std::filesystem::path& file, std::uint32_t max_side);

// Writes the pixels as an 8-bit RGBA PNG, replacing the file; the error is
// the system's text.
std::expected<void, std::string> write_png(const std::filesystem::path& file, const RgbaPixels& pixels);

}  // namespace torvi::platform
