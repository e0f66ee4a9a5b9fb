// The phone's screen on the PC: its window, its control and recording, and
// the laser dot the phone points with.
#pragma once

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
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { outbox_.ring_on(bell); }
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    void toggle_recording() override;
    void take_fragment(protocol::Bytes fragment, Clock::time_point now) override;
    // What the mirror hands the link's features thread, taken once by it.
    chan::Receiver<mirror::ToFeatures> take_to_features() { return std::move(to_features_); }

    chan::Sender<mirror::MirrorCommand> mirror;
    chan::Sender<laser::LaserMessage> laser;
    // What their guards say while the workers fail.
    std::shared_ptr<worker::Failure> mirror_failure = std::make_shared<worker::Failure>();
    std::shared_ptr<worker::Failure> laser_failure = std::make_shared<worker::Failure>();

private:
    CoreAccess* core_ = nullptr;
    Answers* answers_ = nullptr;
    chan::Receiver<mirror::ToFeatures> to_features_;
    link::Outbox outbox_;
};

}  // namespace torvi::features
