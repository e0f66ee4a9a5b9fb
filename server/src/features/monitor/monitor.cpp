#include "features/monitor/monitor.hpp"

#include "features/shared/answers.hpp"

#include <algorithm>

namespace torvi::features {

void MonitorFeature::attach(Registry& routes, CoreAccess& core) {
    answers_ = &core.all_features().get<Answers>();
    namespace c = ui::cmd;
    routes.command<c::SetMonitorBrightness>([this](const c::SetMonitorBrightness& cmd, Clock::time_point) {
        (void)monitor.send(monitor::SetBrightness{std::min<std::uint8_t>(cmd.percent, 100)});
    });
    routes.command<c::TurnOffMonitor>([this](const c::TurnOffMonitor&, Clock::time_point) {
        (void)monitor.send(monitor::MonitorOff{answers_->click(Place::Monitor)});
    });
}

void MonitorFeature::start(StartContext&, Features&) {
    auto [tx, rx] = chan::unbounded<monitor::Command>();
    monitor = tx;
    (void)monitor::spawn_monitor_worker(state, std::move(rx));
}

void MonitorFeature::fill(ui::UiSnapshot& s, Clock::time_point) {
    s.monitor_failure = state->failure.text();
    std::lock_guard lk(state->mu);
    // A failed worker has no brightness to offer until it runs again.
    if (s.monitor_failure.empty()) s.brightness = state->brightness;
}

}  // namespace torvi::features
