// The rows the window's lists are built from, and their summaries.
#pragma once

#include "base/appstate.hpp"
#include "link/feature_event.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace torvi::ui {

struct ActivityRow {
    std::string icon;  // SVG path data
    std::string text;
    std::string time;
    std::uint32_t colour = 0;  // 0xRRGGBB, opaque

    bool operator==(const ActivityRow&) const = default;
};

struct HistoryRow {
    std::string name;
    std::string size;  // empty when the record has no size
    std::string status;
    std::string time;
    bool openable = false;  // the file is on the PC
    bool incoming = false;
    bool ok = false;
    std::uint64_t id = 0;  // the record's, which a click names

    bool operator==(const HistoryRow&) const = default;
};

struct NotificationRow {
    std::string app;
    std::string sent_reply;
    std::string text;  // on one line
    std::string time;
    std::string title;
    std::uint64_t id = 0;
    bool can_reply = false;
    bool unread = false;

    bool operator==(const NotificationRow&) const = default;
};

struct PhoneFolderRow {
    std::string date_text;  // dd/mm/yyyy in UTC, empty without a time
    std::string name;
    std::string size_text;  // empty for a folder
    bool is_dir = false;

    bool operator==(const PhoneFolderRow&) const = default;
};

ActivityRow activity_row(const appstate::ActivityEntry& entry);
HistoryRow history_row(const appstate::TransferRecord& record);
NotificationRow notification_row(const appstate::PhoneNotification& n);
PhoneFolderRow phone_folder_row(const link::PhoneEntry& entry);
// dd/mm/yyyy of a time in ms since 1970 UTC; empty for 0 and below.
std::string utc_date_text(std::int64_t ms);

// Today's notifications: the total, the two busiest apps and the rest.
std::string notifications_summary(const appstate::NotificationDay& day, std::string_view today);

}  // namespace torvi::ui
