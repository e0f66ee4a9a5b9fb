#include "features/monitor/worker.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "desktop/monitor.hpp"
#include "platform/process.hpp"

#include <string>
#include <thread>

namespace torvi::monitor {

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    std::shared_ptr<MonitorState> state;
    std::shared_ptr<platform::MonitorSystem> monitors;
    Timings timings;
    std::optional<Clock::time_point> last_brightness;

    void read_brightness() {
        const auto b = current_brightness(*monitors);
        last_brightness = Clock::now();
        std::lock_guard lk(state->mu);
        state->brightness = b;
    }

    // Sleeps until a command or the next reading due.
    Clock::duration until_due(Clock::time_point started) const {
        const auto due = last_brightness ? *last_brightness + timings.brightness : started + timings.wait;
        return std::max(due - Clock::now(), Clock::duration::zero());
    }

    void turn_off(const answer::Reply& reply) {
        if (auto r = monitors->power_off(); !r) {
            log::append("[MONITOR] tela não desligada: " + r.error());
            reply.failed(std::string(i18n::tr_noop("A tela recusou desligar: este desktop não oferece DPMS")));
            return;
        }
        reply.done();
    }

    void run(chan::Receiver<Command>& rx) {
        const auto started = Clock::now();
        for (;;) {
            auto m = rx.recv_timeout(until_due(started));
            if (!m) {
                if (m.error() == chan::RecvError::Disconnected) return;
                if (until_due(started) == Clock::duration::zero()) read_brightness();
            } else if (const auto* b = std::get_if<SetBrightness>(&*m)) {
                (void)set_brightness(*monitors, std::to_string(b->percent));
                read_brightness();
            } else if (auto* off = std::get_if<MonitorOff>(&*m)) {
                turn_off(off->reply);
            }
        }
    }
};

void run_on(std::shared_ptr<MonitorState> state, chan::Receiver<Command>& rx,
            std::shared_ptr<platform::MonitorSystem> monitors, Timings timings) {
    Worker w;
    w.state = std::move(state);
    w.monitors = std::move(monitors);
    w.timings = timings;
    w.run(rx);
}

}  // namespace

void run_monitor_worker(std::shared_ptr<MonitorState> state, chan::Receiver<Command> rx,
                        std::shared_ptr<platform::MonitorSystem> monitors, Timings timings) {
    run_on(std::move(state), rx, std::move(monitors), timings);
}

bool spawn_monitor_worker(std::shared_ptr<MonitorState> state, chan::Receiver<Command> rx,
                          std::shared_ptr<platform::MonitorSystem> monitors, Timings timings) {
    try {
        std::thread([state = std::move(state), rx = std::move(rx), monitors = std::move(monitors), timings]() mutable {
            platform::set_thread_name("torvi-monitor");
            // A restart reads the brightness afresh.
            worker::guarded("torvi-monitor", [&] { run_on(state, rx, monitors, timings); }, state->failure);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::monitor
