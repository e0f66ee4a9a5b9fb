#include "base/appstate.hpp"

#include "base/chan.hpp"
#include "base/clock.hpp"

namespace torvi::appstate {

namespace {
std::mutex followers_mu;
std::vector<std::weak_ptr<chan::Bell>> followers;
}  // namespace

void activity_changed() {
    activity_changes.fetch_add(1);
    std::vector<std::shared_ptr<chan::Bell>> ring;
    {
        std::lock_guard lk(followers_mu);
        std::erase_if(followers, [](const auto& w) { return w.expired(); });
        for (const auto& w : followers)
            if (auto b = w.lock()) ring.push_back(std::move(b));
    }
    for (const auto& b : ring) b->ring();
}

void follow_activity(std::weak_ptr<chan::Bell> bell) {
    std::lock_guard lk(followers_mu);
    followers.push_back(std::move(bell));
}

namespace detail {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

AppState& state() {
    static AppState s;
    return s;
}

void reset() {
    with_state([](AppState& s) {
        s = AppState{};
        activity_changed();
    });
}
}  // namespace detail

void trim_activity(AppState& state) {
    while (state.activity.size() > max_activity) state.activity.pop_back();
}

void push_activity(std::uint8_t kind, std::string text) {
    std::string time = clock::local_timestamp().time;
    with_state([&](AppState& s) {
        s.backup.reset();
        s.activity.push_front(ActivityEntry{std::move(time), std::move(text), kind});
        trim_activity(s);
        activity_changed();
    });
}

std::vector<ActivityEntry> activity_copy() {
    return with_state([](AppState& s) { return std::vector<ActivityEntry>(s.activity.begin(), s.activity.end()); });
}

void update_history(TransferRecord record) {
    with_state([&](AppState& s) {
        record.id = ++s.last_history_id;
        s.history.push_front(std::move(record));
        while (s.history.size() > max_history) s.history.pop_back();
        history_changes.fetch_add(1);
    });
}

std::vector<TransferRecord> history_snapshot() {
    return with_state([](AppState& s) { return std::vector<TransferRecord>(s.history.begin(), s.history.end()); });
}

std::optional<std::vector<ActivityEntry>> activity_if_changed(std::uint64_t& seen) {
    const std::uint64_t now = activity_changes.load();
    if (now == seen) return std::nullopt;
    seen = now;
    return activity_copy();
}

std::optional<PhoneNotification> find_notification(std::uint64_t id) {
    return with_state([&](AppState& st) -> std::optional<PhoneNotification> {
        for (const auto& n : st.notifications)
            if (n.id == id) return n;
        return std::nullopt;
    });
}

std::optional<PhoneNotification> find_notification_by_key(std::string_view key) {
    return with_state([&](AppState& st) -> std::optional<PhoneNotification> {
        for (const auto& n : st.notifications)
            if (n.key && *n.key == key) return n;
        return std::nullopt;
    });
}

std::vector<PhoneNotification> notifications_copy() {
    return with_state([](AppState& s) {
        return std::vector<PhoneNotification>(s.notifications.begin(), s.notifications.end());
    });
}

}  // namespace torvi::appstate
