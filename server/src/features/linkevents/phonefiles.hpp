// What the link-features thread does with the files and requests the phone
// sends for the desktop: files to open, images for the clipboard, photos to
// read, screenshots of the PC and the phone's log records.
#pragma once

#include "link/feature_event.hpp"
#include "link/linkstate.hpp"
#include "platform/clipboard.hpp"
#include "platform/screen.hpp"

#include <expected>
#include <functional>

#include <filesystem>
#include <memory>

namespace torvi::phonefiles {

struct Context {
    std::shared_ptr<link::LinkState> link;
    std::filesystem::path work_dir;  // the program's temporary folder
    std::shared_ptr<platform::Clipboard> clipboard = platform::system_clipboard();
    bool debug = false;
    // Empty: the desktop's own picture.
    std::function<std::expected<platform::RgbaPixels, platform::ScreenFailure>()> grab = {};
};

// Handles the event when it is one of these; false for any other.
bool handle(const Context& ctx, const link::FeatureEvent& event);

}  // namespace torvi::phonefiles
