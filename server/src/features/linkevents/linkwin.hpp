// The link-features thread: what the phone's link sessions hand the desktop.
#pragma once

#include "audio/mixer.hpp"
#include "base/chan.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/media.hpp"
#include "desktop/notify.hpp"
#include "link/linkstate.hpp"
#include "platform/screen.hpp"
#include "video/mirror.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace torvi::linkwin {

struct FeaturesContext {
    std::shared_ptr<link::LinkState> link;
    chan::Receiver<link::FeatureEvent> events;
    chan::Sender<mirror::MirrorCommand> mirror;
    chan::Receiver<mirror::ToFeatures> from_mirror;
    std::filesystem::path work_dir;
    chan::Sender<mixer::MixerCommand> mixer;
    chan::Sender<media::MediaCommand> media;
    bool debug = false;
    // Where the phone browser's answers go.
    std::function<void(const link::feature::PhoneFolderListing&)> folder_listing;
    std::function<void()> link_lost;
    // What the core publishes: the PC mode and the phone app's version code.
    std::function<std::uint8_t()> pc_mode;
    std::function<std::uint32_t()> app_version;
    // Empty: the desktop's clipboard, toasts and opener.
    std::shared_ptr<clipboard::Clipboard> clipboard;
    notify::Toasts* toasts = nullptr;
    std::function<std::expected<void, std::string>(const std::string&)> open;
    // Empty: the desktop's own picture (on Wayland the portal's, which waits
    // for the user).
    std::function<std::expected<platform::RgbaPixels, platform::ScreenFailure>()> grab;
    // How a one-time code's restore waits; empty sleeps.
    std::function<void(std::chrono::seconds)> sleep;
};

// "torvi-link-features": the events one at a time until every sender is gone.
void link_features_thread(FeaturesContext ctx);
bool start_features_thread(FeaturesContext ctx);

// Removes the files of `dir` last written more than a day before `now`.
void clean_open_folder(const std::filesystem::path& dir, std::filesystem::file_time_type now);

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
notify::ActionCallback toast_action_sender(std::shared_ptr<link::LinkState> link);

}  // namespace torvi::linkwin
