// Bytes taken as UTF-8 text, as they come from the phone and from files:
// checked, or decoded with the invalid sequences replaced.
#pragma once

#include "base/utf8.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace torvi::utf8 {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// Decodes UTF-8, each invalid sequence replaced by U+FFFD (maximal subparts,
// as Unicode recommends).
std::string from_utf8_lossy(std::span<const std::uint8_t> bytes);
inline std::string from_utf8_lossy(std::string_view s) { return sanitize(s); }

}  // namespace torvi::utf8
