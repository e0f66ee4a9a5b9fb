// The phone's notifications on the PC: replies, dismissals and their buttons,
// the PC's test notice, and the switches of how they show.
#pragma once

#include "features/notifications/phonenotif.hpp"
#include "features/unit.hpp"

#include <memory>

namespace torvi::features {

class AnswersFeature;

class NotificationsFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { outbox_.ring_on(bell); }
    void periodic(Clock::time_point now) override;

private:
    // Replies, dismissals, buttons and notices go in order, none lost.
    link::Post post();
    void send_test_notification();
    void press_button(std::uint64_t id, std::uint8_t button);

    CoreAccess* core_ = nullptr;
    AnswersFeature* answers_ = nullptr;
    link::Outbox outbox_;
    // What the link-events thread shows of the phone's notifications through.
    std::shared_ptr<phonenotif::Context> from_phone_ = std::make_shared<phonenotif::Context>();
};

}  // namespace torvi::features
