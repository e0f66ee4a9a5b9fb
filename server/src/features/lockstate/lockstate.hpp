// The desktop's lock state, told to the paired phone on each change and
// every 5 s, so that it can say why its input does nothing.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class LockStateFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void every_second(Clock::time_point now) override;
    // A new phone hears the state at once.
    void session_started() override { sent_at_.reset(); }

private:
    CoreAccess* core_ = nullptr;
    bool locked_ = false;
    std::optional<Clock::time_point> sent_at_;
};

}  // namespace torvi::features
