#pragma once

#include <chrono>
#include <cstddef>

namespace torvi::main {

// How fast datagrams come. At a rate no phone sends (a flood), waking for
// each one costs more than handling it: the core then lingers a moment after
// each wake-up, so that one wake takes the datagrams of a millisecond. After
// a batch that came back full more already wait: the next is taken at once.
class ArrivalGauge {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto window = std::chrono::milliseconds(20);
    static constexpr std::size_t flood_per_window = 60;  // 3,000 a second
    static constexpr auto flood_linger = std::chrono::microseconds(2000);

    // `full`: the batch took all it had room for.
    void count(std::size_t n, bool full, Clock::time_point now) {
        behind_ = full;
        if (now - window_start_ >= window) {
            flooded_ = in_window_ > flood_per_window;
            window_start_ = now;
            in_window_ = 0;
        }
        in_window_ += n;
    }
    std::chrono::microseconds linger() const {
        return flooded_ && !behind_ ? flood_linger : std::chrono::microseconds(0);
    }

private:
    Clock::time_point window_start_{};
    std::size_t in_window_ = 0;
    bool flooded_ = false;
    bool behind_ = false;
};

}  // namespace torvi::main
