// The PC's output latency and the switch of its sound driver to a lower one
// and back.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class SoundDriverFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
};

}  // namespace torvi::features
