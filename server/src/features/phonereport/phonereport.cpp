#include "features/phonereport/phonereport.hpp"


using namespace std::chrono_literals;

namespace torvi::features {

namespace {

namespace sealed = protocol::sealed;

constexpr auto perf_request_life = 10s;
constexpr auto perf_period = 2s;
constexpr auto report_life = 40s;

}  // namespace

void PhoneReportFeature::attach(Registry& routes, CoreAccess& core) {
    core_ = &core;
    routes.sealed(sealed::phone_report, {Access::PairedSession,
                                         [this](auto d, auto now) { on_phone_report(d, now); }});
}

void PhoneReportFeature::on_phone_report(protocol::ByteView d, Clock::time_point now) {
    auto report = protocol::parse_phone_report(d);
    if (!report) return;
    if (d[0] != 0) {
        perf_requested_at_ = now;
        perf->touch_request();
    }
    phone_report_ = {{*report, now}};
}

void PhoneReportFeature::periodic(Clock::time_point now) { send_perf(now); }

bool PhoneReportFeature::quick_tick_wanted(Clock::time_point now) const {
    return perf_requested_at_ && now - *perf_requested_at_ < perf_request_life;
}

void PhoneReportFeature::send_perf(Clock::time_point now) {
    if (!quick_tick_wanted(now)) return;
    if (perf_sent_at_ && now - *perf_sent_at_ < perf_period) return;
    perf_sent_at_ = now;
    const auto sample = perf->latest_sample();
    if (!sample) return;
    protocol::Bytes out{sample->cpu_percent, sample->memory_percent, sample->gpu_percent};
    protocol::put_u32(out, sample->memory_total_mib);
    core_->send_sealed(sealed::perf, out);
}

void PhoneReportFeature::fill(ui::UiSnapshot& s, Clock::time_point now) {
    if (phone_report_ && now - phone_report_->second < report_life) s.phone_report = phone_report_->first;
}

}  // namespace torvi::features
