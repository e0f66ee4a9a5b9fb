// What outside input may cost in log lines, activity entries and window
// notices. Anyone on the network can trigger these lines, and the log keeps
// little history, so each kind of line gets a few a second whatever the
// number of sources, and the lines left out are counted into "(+N omitidas)".
// Not thread-safe: one owner calls it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::budget {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t lines_per_second = 3;       // per kind, all sources
inline constexpr std::size_t entries_per_minute = 3;     // per kind, all sources
inline constexpr std::size_t max_sources_per_kind = 256;  // remembered per kind

class Budget {
public:
    // A line of `kind` caused by `source`. None: leave it out. Otherwise the
    // number of lines of that kind left out since the last one let through.
    // At most one per source and second, at most a few per kind and second.
    std::optional<std::uint64_t> line(std::string_view kind, std::string_view source, Clock::time_point now);

    // An activity entry or window notice of `kind` from `source`: at most one
    // per kind and source a minute, and a few per kind a minute.
    bool entry(std::string_view kind, std::string_view source, Clock::time_point now);

    // Kinds whose left-out lines no later line has reported for a second:
    // the kind and the count, which is then cleared.
    std::vector<std::pair<std::string, std::uint64_t>> overdue(Clock::time_point now);
    // Whether some kind has left-out lines that overdue() will report.
    bool holds_left_out() const;

private:
    struct Window {
        Clock::time_point start{};
        std::size_t used = 0;
        bool open = false;
        std::map<std::string, Clock::time_point, std::less<>> sources;  // last let through
    };
    struct Lines {
        Window window;
        std::uint64_t left_out = 0;
        Clock::time_point last{};
    };
    static bool admit(Window& w, std::string_view source, Clock::time_point now, Clock::duration period,
                      std::size_t per_period);

    std::map<std::string, Lines, std::less<>> lines_;
    std::map<std::string, Window, std::less<>> entries_;
};

// The line as it goes to the log: with " (+N omitidas)" when lines were left out.
std::string with_left_out(std::string line, std::uint64_t left_out);

}  // namespace torvi::budget
