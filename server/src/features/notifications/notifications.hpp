// The phone's notifications on the PC: replies, dismissals and their buttons,
// the PC's test notice, and the switches of how they show.
#pragma once

#include "desktop/notify.hpp"
#include "features/notifications/phonenotif.hpp"
#include "features/unit.hpp"

#include <functional>
#include <memory>

namespace torvi::features {

class Answers;

class NotificationsFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { outbox_.ring_on(bell); }
    void periodic(Clock::time_point now) override;

    // What the notification service offers for replying (notify::ReplyOffer);
    // tests swap it.
    std::function<notify::ReplyOffer()> reply_offer = [] { return notify::reply_offer(); };

private:
    // Replies, dismissals, buttons and notices go in order, none lost.
    link::Post post();
    void send_test_notification();
    void press_button(std::uint64_t id, std::uint8_t button);

    CoreAccess* core_ = nullptr;
    Answers* answers_ = nullptr;
    link::Outbox outbox_;
    // What the link-events thread shows of the phone's notifications through.
    std::shared_ptr<phonenotif::Context> from_phone_ = std::make_shared<phonenotif::Context>();
};

}  // namespace torvi::features
