// Version texts such as "2.24.3" turned into decisions: newer or not, the
// order against a reference, the phone app's version code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvi::appupdate {

// True when `a` is lower than `b`; the shorter one is padded with zero
// parts, so 2.14 and 2.14.0 are equal.
bool version_lower(std::string_view a, std::string_view b);

enum class VersionOrder : std::int8_t { Lower, Equal, Higher };

// `version` against `reference` without padding: 2.14 is lower than 2.14.0
// and 2.14.0.0 higher.
VersionOrder version_order(std::string_view version, std::string_view reference);

// major × 1,000,000 + minor × 1,000 + patch, each part at most 999.
std::uint32_t version_code(std::string_view version);

// The phone-app version that an AudioConfig datagram carries at byte 14
// (length) and 15.. (UTF-8); none when absent, empty or not valid UTF-8.
std::optional<std::string> hello_app_version(std::span<const std::uint8_t> datagram);

}  // namespace torvi::appupdate
