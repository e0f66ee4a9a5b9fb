// The monitors' brightness and power, as DDC/CI gives them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace torvi::platform {

class Monitor {
public:
    virtual ~Monitor() = default;
    // Percent of the first monitor that answers; none when no monitor does.
    virtual std::optional<std::uint32_t> current_brightness() = 0;
    // "50" sets 50 %, "+10"/"-10" moves it; the result text for the user.
    virtual std::string set_brightness(const std::string& value) = 0;
    virtual std::string monitor_off() = 0;
};

// No DDC/CI here: no monitor ever answers.
std::shared_ptr<Monitor> default_monitor();

}  // namespace torvi::platform
