// The phone's notifications on the PC: replies, dismissals and their buttons,
// the PC's test notice, and the switches of how they show.
#pragma once

#include "features/unit.hpp"

namespace torvi::features {

class NotificationsFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

private:
    void send_test_notification();
    void press_button(std::uint64_t id, std::uint8_t button);

    CoreAccess* core_ = nullptr;
};

}  // namespace torvi::features
