// The process-wide application state behind the app-state mutex: the activity
// feed, the phone notifications and the transfer history.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvi::chan {
class Bell;
}

namespace torvi::appstate {

struct ActivityEntry {
    std::string time;  // local "HH:MM" of the push
    std::string text;  // filled in Portuguese; the window translates it, in the language of the moment
    std::uint8_t kind = 0;

    bool operator==(const ActivityEntry&) const = default;
};

// Present while the newest activity line is a photo-backup summary, so that
// the next backed-up photo rewrites that line instead of adding one.
struct BackupSummary {
    std::uint64_t photos = 0;
    std::uint64_t bytes = 0;
};

inline constexpr std::size_t max_activity = 40;
inline constexpr std::size_t max_notifications = 40;

// One notification shown from the phone.
struct PhoneNotification {
    std::uint64_t id = 0;  // what the window's commands carry
    std::optional<std::string> key;  // the phone's own key for it
    std::string app, title, text;
    std::vector<std::string> actions;
    bool reply_allowed = false;
    std::optional<std::string> sent_reply;
    bool unanswered = true;  // the unread mark: cleared once seen or replied to
    std::string time;        // local "HH:MM" of its arrival
    std::optional<std::string> done_on_phone;  // what the phone reported doing with it
};

// How many notifications each app sent on one day.
struct NotificationDay {
    std::string date;  // "YYYY-MM-DD"
    std::map<std::string, std::uint32_t> counts;
};

// One line of the transfer history.
struct TransferRecord {
    std::string name;
    std::string time;    // local "HH:MM" when the line was made
    std::string status;  // in Portuguese, for instance "Salvo" or "Enviado"; translated where shown
    std::optional<std::filesystem::path> path;  // the file on the PC
    std::uint64_t size = 0;                     // 0: no size shown
    bool incoming = false;
    bool ok = true;
    std::uint64_t id = 0;  // given when the record enters the history, from 1
};

inline constexpr std::size_t max_history = 40;

struct AppState {
    std::optional<BackupSummary> backup;
    std::deque<TransferRecord> history;  // newest first, at most max_history
    std::uint64_t last_history_id = 0;
    std::deque<ActivityEntry> activity;          // newest first, at most max_activity
    std::deque<PhoneNotification> notifications;  // newest first, at most max_notifications
    NotificationDay notification_day;
};

// Incremented, with the mutex held, after every change of the activity list;
// read without the mutex by the window refresh. Never reset.
inline std::atomic<std::uint64_t> activity_changes{0};

// Counts a change of the activity list and rings the bells that follow it;
// under the app-state mutex or not.
void activity_changed();
// From now on `bell` rings after every change of the activity list, while it lives.
void follow_activity(std::weak_ptr<chan::Bell> bell);

// Incremented after every change of the notification list.
inline std::atomic<std::uint64_t> notification_changes{0};

// Incremented after every change of the transfer history.
inline std::atomic<std::uint64_t> history_changes{0};

// Moves whenever any of the three lists above changed; what the window's
// list models follow.
inline std::uint64_t change_counter() {
    return activity_changes.load() + notification_changes.load() + history_changes.load();
}

namespace detail {
std::mutex& mutex();
AppState& state();
// Tests only: empties the state (the counter keeps counting).
void reset();
}  // namespace detail

// Runs f(AppState&) under the app-state mutex and returns its result. f must
// not take another of the core's locks.
template <class F>
auto with_state(F&& f) {
    std::lock_guard lock(detail::mutex());
    return std::forward<F>(f)(detail::state());
}

// Adds a line at the front, stamped with the local time. Any thread that does
// not hold the app-state mutex.
// What an activity line is about; the window draws its icon and colour.
namespace kind {
inline constexpr std::uint8_t info = 0;
inline constexpr std::uint8_t file = 1;      // a file received or asked for
inline constexpr std::uint8_t sent = 2;      // something sent to the phone
inline constexpr std::uint8_t done = 3;
inline constexpr std::uint8_t notice = 4;
inline constexpr std::uint8_t backup = 5;    // photos backed up
inline constexpr std::uint8_t shared = 6;
inline constexpr std::uint8_t pairing = 7;
inline constexpr std::uint8_t failure = 8;
inline constexpr std::uint8_t secured = 9;
}  // namespace kind

// `text` in Portuguese (i18n::fill of a tr_noop template), so that the window
// can show it in whatever language is chosen later.
void push_activity(std::uint8_t kind, std::string text);

// With the mutex held: cuts the list to its max_activity newest entries.
void trim_activity(AppState& state);

// A copy of the newest notification with this id.
std::optional<PhoneNotification> find_notification(std::uint64_t id);
// The newest notification whose key is exactly `key`; keyless ones never match.
std::optional<PhoneNotification> find_notification_by_key(std::string_view key);
// Every notification, newest first.
std::vector<PhoneNotification> notifications_copy();

// All entries, newest first.
std::vector<ActivityEntry> activity_copy();

// Puts the record at the front, with the next id; the oldest ones past
// max_history are dropped.
void update_history(TransferRecord record);
// A copy of the whole history, newest first.
std::vector<TransferRecord> history_snapshot();

// For the window refresh: a copy only when the counter moved since `seen`,
// which is then updated.
std::optional<std::vector<ActivityEntry>> activity_if_changed(std::uint64_t& seen);

}  // namespace torvi::appstate
