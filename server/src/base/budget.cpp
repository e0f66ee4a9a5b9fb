#include "base/budget.hpp"

namespace torvi::budget {

bool Budget::admit(Window& w, std::string_view source, Clock::time_point now, Clock::duration period,
                   std::size_t per_period) {
    // A clock that went back starts a new window as well.
    if (!w.open || now < w.start || now - w.start >= period) {
        w.open = true;
        w.start = now;
        w.used = 0;
    }
    if (w.used >= per_period) return false;
    auto it = w.sources.find(source);
    if (it != w.sources.end() && now >= it->second && now - it->second < period) return false;
    if (it == w.sources.end()) {
        if (w.sources.size() >= max_sources_per_kind)
            std::erase_if(w.sources, [&](const auto& kv) { return now < kv.second || now - kv.second >= period; });
        // Every remembered source is this period's: the newcomer waits too.
        if (w.sources.size() >= max_sources_per_kind) return false;
        it = w.sources.emplace(std::string(source), now).first;
    }
    it->second = now;
    ++w.used;
    return true;
}

std::optional<std::uint64_t> Budget::line(std::string_view kind, std::string_view source, Clock::time_point now) {
    auto it = lines_.find(kind);
    if (it == lines_.end()) it = lines_.emplace(std::string(kind), Lines{}).first;
    Lines& l = it->second;
    if (!admit(l.window, source, now, std::chrono::seconds(1), lines_per_second)) {
        ++l.left_out;
        return std::nullopt;
    }
    const std::uint64_t left_out = l.left_out;
    l.left_out = 0;
    l.last = now;
    return left_out;
}

bool Budget::entry(std::string_view kind, std::string_view source, Clock::time_point now) {
    auto it = entries_.find(kind);
    if (it == entries_.end()) it = entries_.emplace(std::string(kind), Window{}).first;
    return admit(it->second, source, now, std::chrono::minutes(1), entries_per_minute);
}

std::vector<std::pair<std::string, std::uint64_t>> Budget::overdue(Clock::time_point now) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (auto& [kind, l] : lines_) {
        if (l.left_out == 0 || (now >= l.last && now - l.last < std::chrono::seconds(1))) continue;
        out.emplace_back(kind, l.left_out);
        l.left_out = 0;
        l.last = now;
    }
    return out;
}

std::string with_left_out(std::string line, std::uint64_t left_out) {
    if (left_out > 0) line += " (+" + std::to_string(left_out) + " omitidas)";
    return line;
}

bool Budget::holds_left_out() const {
    for (const auto& [kind, l] : lines_)
        if (l.left_out != 0) return true;
    return false;
}

}  // namespace torvi::budget
