// What the link brings of the phone's notifications, on the link-events
// thread: the conversation list, the day's counts, the app icons, one-time
// codes (on the clipboard for two minutes) and the toasts whose clicks and
// replies go back to the phone.
#pragma once

#include "desktop/clipboard.hpp"
#include "desktop/notify.hpp"
#include "features/unit.hpp"
#include "link/feature_event.hpp"
#include "link/linkstate.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::phonenotif {

struct Context {
    std::shared_ptr<link::LinkState> link;
    std::shared_ptr<clipboard::Clipboard> clipboard;
    notify::Toasts* toasts = nullptr;
    // The PC's automatic mode now; empty: normal.
    std::function<std::uint8_t()> pc_mode;
    // How a code's restore waits its 120 s; empty sleeps.
    std::function<void(std::chrono::seconds)> sleep;
};

// The cached icon of a package: $XDG_CACHE_HOME/Torvi/icons/<package>.png,
// none for a name that could leave that folder or is not a package name.
std::optional<std::filesystem::path> icon_path(std::string_view package);
// The letters and digits of the phone's key, at most 40.
std::string toast_key(std::string_view key);

void on_notification(const Context& ctx, const link::feature::Notification& n);
void on_reply_result(const Context& ctx, const link::feature::ReplyResult& r);

// Both, with the context filled before the link-events thread starts.
void add_link_events(features::Registry& routes, const std::shared_ptr<const Context>& ctx);

inline constexpr std::chrono::seconds code_restore_delay{120};

// A one-time code's restore: after `wait`, when the clipboard still holds
// exactly the code, the previous text goes back (or the clipboard is emptied
// when there was none).
void restore_clipboard_after_code(clipboard::Clipboard& clip, const std::string& code,
                                  const std::optional<std::string>& previous, const std::function<void()>& wait);
// The same on a short-lived thread of its own, after two minutes.
bool start_code_restore(std::shared_ptr<clipboard::Clipboard> clip, std::string code,
                        std::optional<std::string> previous,
                        std::function<void(std::chrono::seconds)> sleep = {});

// Tells the phone what the user did on one of its notifications' toasts;
// failures become activity lines, a vanished conversation also a toast.
void send_toast_action(link::LinkState& link, const notify::ToastAction& action,
                       notify::Toasts& toasts = notify::toasts());
// The action callback of the phone's toasts.
notify::ActionCallback toast_action_sender(std::shared_ptr<link::LinkState> link, notify::Toasts& toasts);

}  // namespace torvi::phonenotif
