// A picture of the whole desktop.
#pragma once

#include "platform/image.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>

namespace torvi::platform {

enum class ScreenFailure {
    NoScreen,   // no screen, or a desktop of an impossible size
    NoAccess,   // no display to read, no portal, or the user or desktop refused
    NoPicture,  // the display server (or its portal) gave no picture
    NoPicturesFolder,  // KDE's portal, which saves into the user's missing Pictures folder, gave up
};

// Every screen at its place on the desktop, in physical pixels. On a Wayland
// session always through the desktop portal, whatever platform the window
// runs on; the desktop may ask the user once, so this may block a long while.
// Never call it from the GUI thread.
std::expected<RgbaPixels, ScreenFailure> grab_desktop();

// The desktop may ask the user once whether programs may take screenshots.
inline constexpr std::chrono::milliseconds portal_answer_wait = std::chrono::minutes(2);

// The desktop portal's screenshot, asked for without its dialogs: the file it
// wrote among the user's files, for the caller to read and remove. Past
// `wait` the request is closed; a file named by an answer that was already
// on its way goes to `late`, for the caller to remove.
std::expected<std::filesystem::path, ScreenFailure> portal_screenshot(
    std::chrono::milliseconds wait, const std::function<void(const std::filesystem::path&)>& late);

}  // namespace torvi::platform
