// The monitors' brightness and power.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvi::platform {

// A monitor's brightness in its own units.
struct BrightnessReading {
    std::uint32_t minimum = 0;
    std::uint32_t current = 0;
    std::uint32_t maximum = 0;
};

class PhysicalMonitor {
public:
    virtual ~PhysicalMonitor() = default;
    virtual std::optional<BrightnessReading> brightness() = 0;
    virtual bool set_brightness(std::uint32_t value) = 0;
};

class MonitorSystem {
public:
    virtual ~MonitorSystem() = default;
    // External monitors over DDC/CI, then laptop panels; opened for this call.
    virtual std::vector<std::unique_ptr<PhysicalMonitor>> physical_monitors() = 0;
    // Switches the screens off until the mouse moves; the system's error text otherwise.
    virtual std::expected<void, std::string> power_off() = 0;
};

std::shared_ptr<MonitorSystem> default_monitors();

// Laptop panels under a sysfs tree, written through logind (tests give their own tree).
std::vector<std::unique_ptr<PhysicalMonitor>> backlight_panels(const std::string& sysfs_backlight);

}  // namespace torvi::platform
