// The program's own update: the check for a newer release, its download and
// the setup it starts.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class UpdatesFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
};

}  // namespace torvi::features
