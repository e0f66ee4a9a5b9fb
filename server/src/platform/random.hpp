// The system's random source.
#pragma once

#include <cstdint>
#include <span>

namespace torvi::platform {

// Fills `out` from the kernel's random source; false when it cannot.
bool system_random(std::span<std::uint8_t> out);

}  // namespace torvi::platform
