// The phone's notifications on the PC: the conversation list, the day's
// counts, the app icons, one-time codes and the toasts with replies.
#pragma once

#include "desktop/clipboard.hpp"
#include "desktop/notify.hpp"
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
    std::uint8_t pc_mode = 0;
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

}  // namespace torvi::phonenotif
