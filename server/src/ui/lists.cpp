#include "ui/lists.hpp"

#include "base/i18n.hpp"

namespace torvi::ui {

void update_history(appstate::TransferRecord record) {
    appstate::with_state([&](appstate::AppState& s) {
        s.history.push_front(std::move(record));
        while (s.history.size() > appstate::max_history) s.history.pop_back();
        appstate::history_changes.fetch_add(1);
    });
}

std::vector<appstate::TransferRecord> history_snapshot() {
    return appstate::with_state([](appstate::AppState& s) {
        return std::vector<appstate::TransferRecord>(s.history.begin(), s.history.end());
    });
}

std::string format_size_mib(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (bytes < kib) return std::to_string(bytes) + " B";
    if (bytes < mib) return std::to_string(bytes / kib) + " KB";
    if (bytes < gib) return i18n::format_decimal(static_cast<double>(bytes) / static_cast<double>(mib), 1) + " MB";
    return i18n::format_decimal(static_cast<double>(bytes) / static_cast<double>(gib), 2) + " GB";
}

}  // namespace torvi::ui
