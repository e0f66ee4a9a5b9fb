#include "ui/lists.hpp"

#include "base/i18n.hpp"
#include "ui/refresh.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace torvi::ui {
namespace {

constexpr const char* icon_phone =
    "M9.5 2.5 H14.5 C15.9 2.5 17 3.6 17 5 V19 C17 20.4 15.9 21.5 14.5 21.5 H9.5 C8.1 21.5 7 20.4 7 19 V5 C7 3.6 "
    "8.1 2.5 9.5 2.5 Z M11 18.5 H13";
constexpr const char* icon_down = "M12 3 V15 M7 10 L12 15 L17 10 M5 21 H19";
constexpr const char* icon_up = "M12 15 V3 M7 8 L12 3 L17 8 M5 21 H19";
constexpr const char* icon_check = "M5 12 L10 17 L19 7";
constexpr const char* icon_bell =
    "M6 16 V11 C6 7.7 8.7 5 12 5 C15.3 5 18 7.7 18 11 V16 L19.5 18 H4.5 Z M10 21 H14";
constexpr const char* icon_lock =
    "M5 13.5 C5 12.1 6.1 11 7.5 11 H16.5 C17.9 11 19 12.1 19 13.5 V18.5 C19 19.9 17.9 21 16.5 21 H7.5 C6.1 21 5 "
    "19.9 5 18.5 Z M8 11 V8 C8 5.8 9.8 4 12 4 C14.2 4 16 5.8 16 8 V11";
constexpr const char* icon_warning = "M12 3 L22 20 H2 Z M12 9 V14 M12 17 V17.1";

struct KindLook {
    const char* icon;
    std::uint32_t colour;
};

constexpr KindLook kind_looks[] = {
    {icon_phone, 0x22D3EE}, {icon_down, 0xF5C26B},  {icon_up, 0x22D3EE},    {icon_check, 0x6FD49B},
    {icon_bell, 0x7AA7FF},  {icon_down, 0x6FD49B},  {icon_up, 0x7AA7FF},    {icon_lock, 0x22D3EE},
    {icon_warning, 0xFF8A80}, {icon_lock, 0x6FD49B},
};
constexpr KindLook warning_look{icon_warning, 0xFF8A80};

std::string on_one_line(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Days since 1970-01-01 to a proleptic Gregorian date, for any 64-bit count.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

ActivityRow activity_row(const appstate::ActivityEntry& entry) {
    const KindLook look = entry.kind < std::size(kind_looks) ? kind_looks[entry.kind] : warning_look;
    return {look.icon, i18n::tr_formatted(entry.text), entry.time, look.colour};
}

HistoryRow history_row(const appstate::TransferRecord& r) {
    return {r.name,
            r.size == 0 ? std::string() : i18n::format_size_mib(r.size),
            // A worker's reason ("cancelado") stands alone here: a capital, like "Salvo".
            capitalize_first(i18n::tr_formatted(r.status)),
            r.time,
            r.path.has_value(),
            r.incoming,
            r.ok,
            r.id};
}

NotificationRow notification_row(const appstate::PhoneNotification& n) {
    return {n.app,  n.sent_reply.value_or(std::string()), on_one_line(n.text), n.time, n.title, n.id,
            n.key.has_value() && n.reply_allowed, n.unanswered};
}

PhoneFolderRow phone_folder_row(const link::PhoneEntry& e) {
    return {utc_date_text(e.modified_ms), e.name, e.is_dir ? std::string() : i18n::format_size_mib(e.size), e.is_dir};
}

std::string utc_date_text(std::int64_t ms) {
    if (ms <= 0) return {};
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(ms / 86'400'000, y, m, d);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%lld", d, m, static_cast<long long>(y));
    return buf;
}

std::string notifications_summary(const appstate::NotificationDay& day, std::string_view today) {
    if (day.date != today || day.counts.empty()) return i18n::tr("Nenhuma hoje");
    std::vector<std::pair<std::string, std::uint64_t>> apps(day.counts.begin(), day.counts.end());
    std::uint64_t total = 0;
    for (const auto& a : apps) total += a.second;
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text = i18n::tr_fill("{} hoje", total);
    for (std::size_t i = 0; i < apps.size() && i < 2; ++i)
        text += " · " + apps[i].first + " " + std::to_string(apps[i].second);
    std::uint64_t rest = 0;
    for (std::size_t i = 2; i < apps.size(); ++i) rest += apps[i].second;
    if (rest > 0) text += " · " + i18n::tr_fill("outros {}", rest);
    return text;
}

}  // namespace torvi::ui
