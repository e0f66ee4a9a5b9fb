// What fills the screen in front of the user.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace torvi::platform {

// The process of the front window when that window covers its whole monitor;
// 0 when the window does not say. None when no window is in front, when it
// does not fill its monitor, when it is the desktop or a panel, or without an
// X display (a Wayland session without X answers none). While KWin tells a
// watch (below), its answer: the front window in its full-screen state.
std::optional<std::uint32_t> fullscreen_window_process();

// The check sees X windows only: on a Wayland session, where the compositor
// tells no client which of its own windows is in front, it still sees
// Xwayland's. KDE's compositor tells a script of the program's while a watch
// runs (below); there it sees every window unless a watch found KWin missing.
bool fullscreen_sees_only_x_windows();

// Dropping it stops the watch; `changed` does not run after the destructor.
class FullscreenWatch {
public:
    virtual ~FullscreenWatch() = default;
};

// From now on `changed` runs, on a thread of the watch's own, whenever the
// answer of fullscreen_window_process() may have changed: another window in
// front, or the front window's state, type or size, or the screen's. Without
// an X display it never runs, but on KDE's Wayland session, where KWin tells
// the front window's full-screen state as it changes.
std::unique_ptr<FullscreenWatch> watch_fullscreen(std::function<void()> changed);

}  // namespace torvi::platform
