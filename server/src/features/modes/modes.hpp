// The PC's automatic modes: a meeting while the camera or the microphone is
// in use, a game while media plays; the phone silences its notices by them.
#pragma once

#include "features/modes/pc_mode.hpp"
#include "features/unit.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace torvi::features {

class VirtualCamera;
class VirtualMicrophone;

class ModesFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void ring_on(const std::shared_ptr<chan::Bell>& bell) override { outbox_.ring_on(bell); }
    void periodic(Clock::time_point now) override;
    void every_second(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // 0 normal, 1 game, 2 meeting: the core's cell once attached, which
    // other threads read too.
    std::shared_ptr<std::atomic<std::uint8_t>> published = std::make_shared<std::atomic<std::uint8_t>>(0);

private:
    CoreAccess* core_ = nullptr;
    const VirtualCamera* webcam_ = nullptr;
    const VirtualMicrophone* mic_ = nullptr;
    link::Outbox outbox_;
    std::shared_ptr<pcmode::Teller> teller_ = std::make_shared<pcmode::Teller>();
    std::uint8_t desired_ = 0;
    Clock::time_point changed_at_ = Clock::now();
};

}  // namespace torvi::features
