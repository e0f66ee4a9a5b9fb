// When the core reads the program's folders and the network adapters again:
// soon after the system reports a change, and on the 5 s tick only where it
// cannot report one.
#pragma once

#include "platform/changes.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace torvi::main {

class Rescans {
public:
    using Clock = std::chrono::steady_clock;
    // Notices that come together (a package copied in, an adapter brought up
    // with its addresses) give one read.
    static constexpr Clock::duration settle = std::chrono::milliseconds(200);

    struct Due {
        bool folders = false;
        bool adapters = false;
    };

    Rescans() : watch_(std::make_unique<platform::ChangeWatch>()) {}

    // The notices end the core's wait for a datagram.
    void ring(platform::WakeSignal& wake) const { watch_->ring(wake); }
    // What to read again now. The first call, and a new list of folders,
    // read at once; `tick` is the 5 s tick.
    Due due(Clock::time_point now, bool tick, const std::vector<std::filesystem::path>& folders);
    // The earliest read a notice has asked for.
    std::optional<Clock::time_point> next() const;

private:
    struct Reread {
        std::optional<Clock::time_point> due, last;
        void noticed(Clock::time_point now);
        bool take(Clock::time_point now, bool also);
    };

    std::unique_ptr<platform::ChangeWatch> watch_;
    bool first_ = true;
    bool folders_watched_ = false;
    std::vector<std::filesystem::path> folders_;
    Reread folder_reads_, adapter_reads_;
};

}  // namespace torvi::main
