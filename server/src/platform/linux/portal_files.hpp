// The desktop portal's file chooser (xdg-desktop-portal's FileChooser), which
// shows the desktop's own dialog.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvi::platform {

struct PortalRequest {
    std::string title;
    std::string button;
    bool folder = false;
    bool multiple = false;
    std::optional<std::filesystem::path> start;
};

// Blocks until the user answers. None when no portal answers the call (the
// caller shows a dialog of its own); else the files chosen, none when cancelled.
std::optional<std::optional<std::vector<std::filesystem::path>>> portal_choose(const PortalRequest& request);

}  // namespace torvi::platform
