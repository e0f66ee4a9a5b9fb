// The phone's battery as the paired phone reports it: the window's battery
// line and the tray's tooltip.
#pragma once

#include "features/shared/tray_tooltip.hpp"
#include "features/unit.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace torvi::features {

struct PhoneBattery {
    std::uint8_t percent = 0;
    bool charging = false;
    float temperature = 0;
    Clock::time_point at{};
};

std::string battery_text(const PhoneBattery& b);
std::string tooltip_text(const std::optional<PhoneBattery>& fresh_battery);

class BatteryFeature : public Feature, public TrayTooltip {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
    std::string tray_tooltip(Clock::time_point now) const override { return tooltip_text(fresh(now)); }

    // The last report while it is fresh; an older one says nothing of now.
    std::optional<PhoneBattery> fresh(Clock::time_point now) const;

    std::optional<PhoneBattery> battery;
};

}  // namespace torvi::features
