// Monitor brightness and power for the deck and the window's Monitor card.
#pragma once

#include "desktop/deck.hpp"
#include "platform/monitor.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvi::monitor {

// "50" sets 50 %, "+10" / "-10" move by a share of the range, "+" / "-" by 10.
deck::DeckResult set_brightness(platform::MonitorSystem& system, std::string_view value);
deck::DeckResult monitor_off(platform::MonitorSystem& system);
// The first answering monitor's percentage; none when none answers.
std::optional<std::uint32_t> current_brightness(platform::MonitorSystem& system);

}  // namespace torvi::monitor
