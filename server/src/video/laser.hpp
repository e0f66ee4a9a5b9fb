// The on-screen laser pointer of the presentation mode.
#pragma once

#include "base/chan.hpp"

#include <cstdint>
#include <variant>

namespace torvi::laser {

inline constexpr std::size_t channel_capacity = 64;

namespace msg {
struct Enable { bool on = false; };
struct Point { bool pointing = false; std::uint16_t x = 0; std::uint16_t y = 0; };
}  // namespace msg
using LaserMessage = std::variant<msg::Enable, msg::Point>;

bool spawn_laser_thread(chan::Receiver<LaserMessage> rx, bool enabled);

}  // namespace torvi::laser
