// A picture of the whole desktop.
#pragma once

#include "platform/image.hpp"

#include <expected>
#include <filesystem>
#include <optional>

namespace torvi::platform {

enum class ScreenFailure {
    NoScreen,   // no screen, or a desktop of an impossible size
    NoAccess,   // no display to read
    NoPicture,  // the display server (or the user, on Wayland) gave no picture
};

// Every screen at its place on the desktop, in physical pixels. On Wayland
// the desktop portal asks the user first, so this may block a long while.
// Never call it from the GUI thread.
std::expected<RgbaPixels, ScreenFailure> grab_desktop();

// The desktop portal's screenshot: the file it wrote, or none when the user
// declined or there is no portal.
std::optional<std::filesystem::path> portal_screenshot();

}  // namespace torvi::platform
