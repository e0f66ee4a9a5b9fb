// The network path to the phone: the USB tethering adapter's route metric
// and the firewall rule that lets the phone in.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class NetPathFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
};

}  // namespace torvi::features
