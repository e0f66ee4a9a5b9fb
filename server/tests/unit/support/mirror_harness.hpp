// The mirror worker run on a thread of the test's, and the process-wide
// control channel's items collected for it.
#pragma once

#include "video/mirror.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace torvi::test {

// The items the window and the worker put on the control channel. The
// channel is made once per process, by the first spawn, so it is this one.
// Only its forwarding thread is started: a second mirror loop would act on
// the process-wide window state too (a close the test's loop should report).
inline chan::Receiver<mirror::ControlItem>& mirror_control_items() {
    static auto* rx = [] {
        auto [tx, rx] = chan::unbounded<mirror::ControlItem>();
        mirror::Context ctx;
        ctx.send_to_phone = [tx](std::uint8_t kind, protocol::Bytes payload) {
            (void)tx.send({kind, std::move(payload)});
        };
        mirror::spawn_control_thread(ctx);
        return new chan::Receiver<mirror::ControlItem>(std::move(rx));
    }();
    return *rx;
}

inline std::vector<mirror::ControlItem> drain_control_items(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    std::vector<mirror::ControlItem> out;
    auto& rx = mirror_control_items();
    if (wait.count() > 0)
        if (auto first = rx.recv_timeout(wait)) out.push_back(std::move(*first));
    while (auto m = rx.try_recv()) out.push_back(std::move(*m));
    return out;
}

inline void reset_mirror_state() {
    mirror::window_open.store(false);
    mirror::recording.store(false);
    mirror::topmost.store(false);
    mirror::control.store(true);
    mirror::close_requested.store(false);
    mirror::phone_control_ready.store(false);
    {
        mirror::set_phone_control_hint({});
    }
    std::lock_guard lock(mirror::frame.mu);
    mirror::frame.pixels.clear();
    mirror::frame.width = mirror::frame.height = 0;
}

struct MirrorRun {
    explicit MirrorRun(mirror::Context ctx) {
        (void)mirror_control_items();
        (void)drain_control_items();
        reset_mirror_state();
        auto [tx, rx] = chan::bounded<mirror::MirrorCommand>(mirror::channel_capacity);
        auto [ftx, frx] = chan::unbounded<mirror::ToFeatures>();
        commands = std::move(tx);
        closed = std::move(frx);
        thread = std::thread(mirror::mirror_thread, std::move(rx), std::move(ftx), std::move(ctx));
    }
    ~MirrorRun() {
        commands = {};
        if (thread.joinable()) thread.join();
    }
    MirrorRun(const MirrorRun&) = delete;
    MirrorRun& operator=(const MirrorRun&) = delete;

    void send(mirror::MirrorCommand c) { (void)commands.send(std::move(c)); }

    chan::Sender<mirror::MirrorCommand> commands;
    chan::Receiver<mirror::ToFeatures> closed;
    std::thread thread;
};

}  // namespace torvi::test
