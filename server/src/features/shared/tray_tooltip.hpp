// What the tray's tooltip says, from the one feature that fills it (the
// phone's battery); the core shows it.
#pragma once

#include <chrono>
#include <string>

namespace torvi::features {

class TrayTooltip {
public:
    virtual std::string tray_tooltip(std::chrono::steady_clock::time_point now) const = 0;

protected:
    ~TrayTooltip() = default;
};

}  // namespace torvi::features
