#include "base/appstate.hpp"
#include "base/utf8.hpp"
#include "link/filenames.hpp"
#include "link/kinds.hpp"
#include "link/link.hpp"
#include "link/linkstr.hpp"

#include <algorithm>

namespace torvi::link {
namespace {

void prune(PendingOpens& p, std::chrono::steady_clock::time_point now) {
    std::erase_if(p.entries, [&](const PendingOpen& e) {
        return now >= e.at && std::chrono::duration_cast<std::chrono::seconds>(now - e.at) >= pending_open_life;
    });
}

}  // namespace

PendingOpens& pending_opens() {
    static PendingOpens p;
    return p;
}

std::optional<answer::Reply> take_pending_open(const std::string& name, std::chrono::steady_clock::time_point now) {
    auto& p = pending_opens();
    std::lock_guard lk(p.mu);
    prune(p, now);
    auto it = std::find_if(p.entries.begin(), p.entries.end(),
                           [&](const PendingOpen& e) { return utf8::ascii_iequal(e.name, name); });
    if (it == p.entries.end()) return std::nullopt;
    auto reply = std::move(it->reply);
    p.entries.erase(it);
    return reply;
}

bool send_notice(const Post& post, const std::string& title, const std::string& body, std::uint8_t sound) {
    protocol::Bytes p;
    p.push_back(sound);
    linkstr::write_str(p, title);
    linkstr::write_str(p, body);
    return post(LinkMessage{byte(LinkKind::PcNotice), std::move(p)});
}

bool send_notification_reply(const Post& post, std::uint64_t id, const std::string& text) {
    const auto n = appstate::find_notification(id);
    if (!n || !n->key || !n->reply_allowed) return false;
    protocol::Bytes p;
    linkstr::write_str(p, *n->key);
    linkstr::write_str(p, text);
    if (!post(LinkMessage{byte(LinkKind::NotificationReply), std::move(p)})) return false;
    appstate::with_state([&](appstate::AppState& s) {
        auto it = std::find_if(s.notifications.begin(), s.notifications.end(),
                               [&](const appstate::PhoneNotification& e) { return e.id == id; });
        if (it != s.notifications.end()) {
            it->sent_reply = text;
            it->unanswered = false;
        }
        appstate::notification_changes.fetch_add(1);
    });
    return true;
}

bool send_dismiss(const Post& post, std::uint64_t id) {
    bool told = false;
    if (const auto n = appstate::find_notification(id); n && n->key) {
        protocol::Bytes p;
        linkstr::write_str(p, *n->key);
        told = post(LinkMessage{byte(LinkKind::NotificationDismiss), std::move(p)});
    }
    appstate::with_state([&](appstate::AppState& s) {
        std::erase_if(s.notifications, [&](const appstate::PhoneNotification& e) { return e.id == id; });
        appstate::notification_changes.fetch_add(1);
    });
    return told;
}

bool send_fetch_file(const Post& post, const std::string& name, bool open, answer::Reply reply) {
    protocol::Bytes p;
    p.push_back(open ? 4 : 0);
    linkstr::write_str(p, name);
    const bool queued = post(LinkMessage{byte(LinkKind::PhoneFileRequest), std::move(p)});
    if (open && queued) {
        const auto slash = name.rfind('/');
        std::string safe = filenames::sanitize_file_name(slash == std::string::npos ? name : name.substr(slash + 1));
        const auto now = std::chrono::steady_clock::now();
        auto& pending = pending_opens();
        std::lock_guard lk(pending.mu);
        prune(pending, now);
        if (pending.entries.size() < max_pending_opens)
            pending.entries.push_back({std::move(safe), now, std::move(reply)});
    }
    return queued;
}

}  // namespace torvi::link
