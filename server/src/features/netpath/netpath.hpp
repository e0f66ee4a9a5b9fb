// The network path to the phone: the USB tethering adapter's route metric
// and the firewall rule that lets the phone in.
#pragma once

#include "features/unit.hpp"
#include "link/netpath.hpp"

#include <functional>

namespace torvi::features {

class NetPathFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // The elevated steps its commands start, off the core's thread; tests
    // swap them.
    std::function<void()> allow_firewall = netpath::start_firewall_thread;
    std::function<void()> use_pc_internet = netpath::start_metric_thread;
};

}  // namespace torvi::features
