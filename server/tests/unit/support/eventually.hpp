// Waiting for a worker thread's effect, and the log lines it wrote.
#pragma once

#include "base/log.hpp"

#include <chrono>
#include <string>
#include <thread>

namespace torvi::testing {

// True as soon as `f` holds; false when it still does not after `limit`.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return f();
}

// Whether one of the newest log lines holds `needle`.
inline bool log_has(const std::string& needle) {
    for (const auto& l : log::recent_lines())
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace torvi::testing
