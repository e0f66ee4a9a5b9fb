#include "base/utf8_bytes.hpp"

namespace torvi::utf8 {

namespace {

std::string_view as_text(std::span<const std::uint8_t> b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return valid(as_text(bytes)); }

std::string from_utf8_lossy(std::span<const std::uint8_t> bytes) { return sanitize(as_text(bytes)); }

}  // namespace torvi::utf8
