// The phone's screen on the PC: its window, its control and recording, and
// the laser dot the phone points with.
#pragma once

#include "features/mirror/phone_screen.hpp"
#include "features/shared/phone_screen.hpp"
#include "features/unit.hpp"
#include "video/laser.hpp"
#include "video/mirror.hpp"

namespace torvi::features {

class Answers;

class MirrorFeature : public Feature, public PhoneScreen {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override {
        outbox_.ring_on(bell);
        closed_.ring_on(bell);
    }
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // Stops a running recording, else starts one while the window is open.
    void toggle_recording() override;
    void take_fragment(protocol::Bytes fragment, Clock::time_point now) override;

    chan::Sender<mirror::MirrorCommand> mirror;
    chan::Sender<laser::LaserMessage> laser;
    // What their guards say while the workers fail.
    std::shared_ptr<worker::Failure> mirror_failure = std::make_shared<worker::Failure>();
    std::shared_ptr<worker::Failure> laser_failure = std::make_shared<worker::Failure>();

private:
    CoreAccess* core_ = nullptr;
    Answers* answers_ = nullptr;
    // The window's closings by the user, for the phone.
    chan::Receiver<mirror::ToFeatures> closed_;
    link::Outbox outbox_;
    std::shared_ptr<phonescreen::Window> window_ = std::make_shared<phonescreen::Window>();
};

}  // namespace torvi::features
