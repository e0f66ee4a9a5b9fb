// Received files that are opened on the PC or put on its clipboard.
#pragma once

#include "desktop/notify.hpp"
#include "platform/clipboard.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace torvi::received {

inline constexpr std::uint64_t max_clipboard_pixels = 64'000'000;

// The name the PC asked for: a " (n)" that a name clash added to the stem is
// taken off again.
std::string requested_name(std::string_view display_name);

// Programs, scripts and shortcuts (by the extension, any case, or an execute
// bit) are shown in their folder, never opened.
bool must_not_open(const std::filesystem::path& file);

// A file the phone sent because the user asked to open it: opened with its
// default application when it was asked for in the last 30 minutes.
void open_requested(const std::filesystem::path& file,
                    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// An image from the phone for the clipboard, offered as PNG; the file is
// deleted either way.
void image_to_clipboard(platform::Clipboard& clip, const std::filesystem::path& file,
                        notify::Toasts& toasts = notify::toasts());

}  // namespace torvi::received
