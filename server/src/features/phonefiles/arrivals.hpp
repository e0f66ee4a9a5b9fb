// What comes of the link's transfers on the link-events thread: received
// files in the activity feed and the history, files to open, images for the
// clipboard, photos to read, screenshots of the PC, the phone's log records,
// what was sent or failed, and the phone browser's listings.
#pragma once

#include "desktop/notify.hpp"
#include "features/unit.hpp"
#include "link/feature_event.hpp"
#include "link/linkstate.hpp"
#include "platform/clipboard.hpp"
#include "platform/screen.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

namespace torvi::phonefiles {

struct Context {
    std::shared_ptr<link::LinkState> link;
    std::filesystem::path work_dir;  // the program's temporary folder
    std::shared_ptr<platform::Clipboard> clipboard = platform::system_clipboard();
    bool debug = false;
    // Empty: the desktop's own picture.
    std::function<std::expected<platform::RgbaPixels, platform::ScreenFailure>()> grab = {};
    // None: the desktop's.
    notify::Toasts* toasts = nullptr;
};

// The received files of the special classes (to open, for the clipboard, log
// records), photos to read and screenshot requests; false for any other.
bool handle(const Context& ctx, const link::FeatureEvent& event);

// Every event of the transfers and of the phone browser, and the link's loss.
void add_link_events(features::Registry& routes, const std::shared_ptr<const Context>& ctx);

// Removes the files of `dir` last written more than a day before `now`.
void clean_open_folder(const std::filesystem::path& dir, std::filesystem::file_time_type now);

}  // namespace torvi::phonefiles
