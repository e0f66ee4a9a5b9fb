// The X keysyms (shared by XTest and the Wayland portals) of the phone's
// and the deck's keys and characters.
#pragma once

#include <cstdint>
#include <optional>

namespace torvi::platform {

using Keysym = unsigned long;

// The keysym of a Windows virtual key; none for keys without one.
std::optional<Keysym> keysym_of_vk(std::uint16_t vk);
// The keysym that types the character (Return for a line break).
Keysym keysym_of_char(char32_t c);

}  // namespace torvi::platform
