// Full-screen windows on KDE Plasma's Wayland session, as KWin tells them to
// a script of the program's: its clients do not see the compositor's windows.
#pragma once

#include "platform/screen_activity.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace torvi::platform::kwin {

// A KDE session on Wayland, where KWin is the compositor.
bool kde_wayland_session();

// Loads the script into KWin on a thread of the watch's own; `changed` runs
// there on each answer that differs. Where KWin is not on the bus or refuses
// the script, `fallback` is started in its place. One watch at a time.
std::unique_ptr<FullscreenWatch> watch(std::function<void()> changed,
                                       std::function<std::unique_ptr<FullscreenWatch>()> fallback);

// While a script tells, true with its answer as fullscreen_window_process()
// gives it in `front`.
bool told(std::optional<std::uint32_t>& front);

// On a KDE Wayland session, while no watch found KWin missing.
bool may_tell();

// The script, calling back the connection named `service`.
std::string script_text(const std::string& service);

}  // namespace torvi::platform::kwin
