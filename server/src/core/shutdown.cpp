#include "core/shutdown.hpp"

#include "platform/ending.hpp"
#include "platform/process.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace torvi::shutdown {
namespace {

struct State {
    std::mutex mu;
    std::condition_variable changed;
    bool serving = false;
    bool own_thread = false;  // the end runs on "torvi-end"
    std::optional<int> held;  // a signal before serve()
    std::optional<std::string> cause;
    Steps steps;
    std::function<void()> leave;  // the window's, while its loop runs
    bool window_seen = false;
};

State& state() {
    // Never destroyed: the end may come while statics go.
    static auto* s = new State;
    return *s;
}

[[noreturn]] void run(std::string cause, const Steps& steps, const std::function<void()>& leave) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    if (leave) leave();
    if (steps.settle) steps.settle(until);
    bool answered = true;
    if (leave) {
        auto& s = state();
        std::unique_lock lk(s.mu);
        answered = s.changed.wait_until(lk, until, [&] { return s.window_seen; });
    }
    if (steps.last) steps.last(cause, answered);
    std::_Exit(0);
}

void end_thread() {
    auto& s = state();
    std::unique_lock lk(s.mu);
    s.changed.wait(lk, [&] { return s.cause.has_value(); });
    const std::string cause = *s.cause;
    const Steps steps = s.steps;
    const auto leave = s.leave;
    lk.unlock();
    run(cause, steps, leave);
}

void on_signal(int number) {
    auto& s = state();
    {
        std::lock_guard lk(s.mu);
        if (!s.serving) {
            if (!s.held) s.held = number;
            return;
        }
    }
    begin(std::string(platform::end_signal_name(number)));
}

}  // namespace

Signals::Signals() : caught_(platform::on_end_signals(on_signal)) {}

Signals::~Signals() {
    auto& s = state();
    std::optional<int> held;
    {
        std::lock_guard lk(s.mu);
        if (!s.serving) held = s.held;
    }
    if (held) platform::end_by_signal(*held);
}

void serve(Steps steps) {
    auto& s = state();
    bool own = false;
    try {
        std::thread([] {
            platform::set_thread_name("torvi-end");
            end_thread();
        }).detach();
        own = true;
    } catch (const std::system_error&) {
    }
    std::optional<int> held;
    {
        std::lock_guard lk(s.mu);
        s.steps = std::move(steps);
        s.own_thread = own;
        s.serving = true;
        held = s.held;
    }
    if (held) begin(std::string(platform::end_signal_name(*held)));
}

void window_up(std::function<void()> leave) {
    auto& s = state();
    {
        std::lock_guard lk(s.mu);
        if (!s.cause) {
            s.leave = std::move(leave);
            return;
        }
    }
    // The end began before the loop: it does not wait for the window, which
    // leaves as soon as its loop runs.
    leave();
}

void begin(std::string cause) {
    auto& s = state();
    Steps steps;
    {
        std::lock_guard lk(s.mu);
        if (s.cause) return;
        s.cause = cause;
        if (s.own_thread) {
            s.changed.notify_all();
            return;
        }
        steps = s.steps;
    }
    // No thread of its own: the end runs here, without waiting for a window.
    run(std::move(cause), steps, {});
}

void window_done() {
    auto& s = state();
    std::unique_lock lk(s.mu);
    s.window_seen = true;
    s.changed.notify_all();
    for (;;) s.changed.wait(lk);
}

}  // namespace torvi::shutdown
