// Worker threads that sleep until they have something to do: an idle server
// must not wake up to find nothing.
#pragma once

#include "base/chan.hpp"
#include "platform/process.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace torvi::worker {

// Detached; a failure to start the thread leaves the worker unstarted.
// Takes the channel's messages until every sender is gone.
template <class T>
bool spawn_drain(std::string name, chan::Receiver<T> rx, std::function<void(T&)> handle = {}) {
    try {
        std::thread([name = std::move(name), rx = std::move(rx), handle = std::move(handle)]() mutable {
            platform::set_thread_name(name);
            while (auto m = rx.recv()) {
                if (handle) handle(*m);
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
            std::mutex m;
            std::condition_variable never;
            std::unique_lock lock(m);
            never.wait(lock, [] { return false; });
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace torvi::worker
