#include "core/rescans.hpp"

#include <algorithm>
#include <utility>

namespace torvi::main {

void Rescans::Reread::noticed(Clock::time_point now) {
    if (!due) due = last ? std::max(now, *last + settle) : now;
}

bool Rescans::Reread::take(Clock::time_point now, bool also) {
    if (!also && !(due && now >= *due)) return false;
    due.reset();
    last = now;
    return true;
}

Rescans::Due Rescans::due(Clock::time_point now, bool tick, const std::vector<std::filesystem::path>& folders) {
    const bool first = std::exchange(first_, false);
    const bool fresh = first || folders != folders_;
    if (fresh) {
        folders_ = folders;
        folders_watched_ = watch_->watch_folders(folders_);
    }
    const auto c = watch_->take();
    if (c.folders) folder_reads_.noticed(now);
    if (c.adapters) adapter_reads_.noticed(now);
    Due d;
    d.folders = folder_reads_.take(now, fresh || (tick && !folders_watched_));
    d.adapters = adapter_reads_.take(now, first || (tick && !watch_->adapters_watched()));
    return d;
}

std::optional<Rescans::Clock::time_point> Rescans::next() const {
    if (folder_reads_.due && adapter_reads_.due) return std::min(*folder_reads_.due, *adapter_reads_.due);
    return folder_reads_.due ? folder_reads_.due : adapter_reads_.due;
}

}  // namespace torvi::main
