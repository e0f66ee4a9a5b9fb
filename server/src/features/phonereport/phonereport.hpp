// The phone's report of itself for the window, and the PC's performance
// figures the phone asks for in return.
#pragma once

#include "desktop/perf.hpp"
#include "features/unit.hpp"
#include "ui/commands.hpp"

#include <memory>

namespace torvi::features {

class PhoneReportFeature : public Feature {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void periodic(Clock::time_point now) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;
    // While a perf request lasts, its samples are sent.
    bool quick_tick_wanted(Clock::time_point now) const override;

    // The PC's performance samples; tests swap them for a fake.
    std::shared_ptr<perf::Sampler> perf = perf::default_sampler();

private:
    void on_phone_report(protocol::ByteView d, Clock::time_point now);
    void send_perf(Clock::time_point now);

    CoreAccess* core_ = nullptr;
    std::optional<std::pair<ui::PhoneReport, Clock::time_point>> phone_report_;
    std::optional<Clock::time_point> perf_requested_at_, perf_sent_at_;
};

}  // namespace torvi::features
