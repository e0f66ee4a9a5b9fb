// The "torvi-monitor" worker: the monitors' brightness and power, which a
// slow display bus may hold for seconds.
#pragma once

#include "base/answer.hpp"
#include "base/chan.hpp"
#include "base/worker.hpp"
#include "platform/monitor.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace torvi::monitor {

struct SetBrightness {
    std::uint8_t percent = 0;
};
// Answered to the window's Monitor card.
struct MonitorOff {
    answer::Reply reply;
};
using Command = std::variant<SetBrightness, MonitorOff>;

// What the worker publishes for the window.
struct MonitorState {
    std::mutex mu;
    std::optional<std::uint32_t> brightness;
    worker::Failure failure;
};

struct Timings {
    // The first reading, this long after the start.
    std::chrono::milliseconds wait{3000};
    std::chrono::milliseconds brightness{120'000};
};

// The worker body; returns once every sender of `rx` is gone.
void run_monitor_worker(std::shared_ptr<MonitorState> state, chan::Receiver<Command> rx,
                        std::shared_ptr<platform::MonitorSystem> monitors, Timings timings = {});
// Starts "torvi-monitor" under its guard, which restarts it after a failure
// (the state's `failure` says so meanwhile); false when the thread could not start.
bool spawn_monitor_worker(std::shared_ptr<MonitorState> state, chan::Receiver<Command> rx,
                          std::shared_ptr<platform::MonitorSystem> monitors = platform::default_monitors(),
                          Timings timings = {});

}  // namespace torvi::monitor
