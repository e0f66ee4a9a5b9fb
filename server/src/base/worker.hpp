// A worker thread that owns a channel and takes its messages with a short
// time-out, until every sender is gone.
#pragma once

#include "base/chan.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace torvi::worker {

// Detached; a failure to start the thread leaves the worker unstarted.
template <class T>
bool spawn_drain(std::string name, chan::Receiver<T> rx, std::function<void(T&)> handle = {},
                 std::chrono::milliseconds wait = std::chrono::milliseconds(50)) {
    try {
        std::thread([name = std::move(name), rx = std::move(rx), handle = std::move(handle), wait]() mutable {
            platform::set_thread_name(name);
            for (;;) {
                auto m = rx.recv_timeout(wait);
                if (m) {
                    if (handle) handle(*m);
                } else if (m.error() == chan::RecvError::Disconnected) {
                    return;
                }
            }
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// A named thread that only keeps what it holds alive until the process ends.
template <class Held>
bool spawn_idle(std::string name, Held held) {
    try {
        std::thread([name = std::move(name), held = std::move(held)]() mutable {
            platform::set_thread_name(name);
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::worker
