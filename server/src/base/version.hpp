// The program's version, set by the build, and the phone-app versions that
// features need.
#pragma once

#include <cstdint>
#include <string_view>

namespace torvi::version {

inline constexpr const char* program = TORVI_VERSION;

// Phone-app versions as codes: major × 1,000,000 + minor × 1,000 + patch.
// 2.13.0 brought the link features (notices, the folder browser, clipboard
// over the link); 2.14.0 lets the phone switch the PC sound itself.
inline constexpr std::uint32_t app_link_features = 2'013'000;
inline constexpr std::string_view app_switches_sound = "2.14.0";

}  // namespace torvi::version
