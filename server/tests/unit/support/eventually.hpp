// Waiting for a worker thread's effect, and the log lines it wrote.
#pragma once

#include "base/log.hpp"

#include <chrono>
#include <string>
#include <thread>

namespace torvi::testing {

// True as soon as `f` holds; false when it still does not after `limit`.
// Every caller waits for something that must come, so the deadline is one a
// loaded machine meets too: it costs time only when the test fails.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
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

// A line in the log from which log_has_since looks: lines an earlier test of
// the same process wrote are not this test's.
inline std::string log_mark() {
    static int marks = 0;
    const std::string mark = "[TEST] mark " + std::to_string(++marks);
    log::append(mark);
    return mark;
}

// Whether a line after `mark` holds `needle`.
inline bool log_has_since(const std::string& mark, const std::string& needle) {
    const auto lines = log::recent_lines();
    auto it = lines.end();
    for (auto i = lines.begin(); i != lines.end(); ++i)
        if (i->ends_with(" " + mark)) it = i;
    if (it == lines.end()) return log_has(needle);  // the mark left the ring: all of it is newer
    for (++it; it != lines.end(); ++it)
        if (it->find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace torvi::testing
