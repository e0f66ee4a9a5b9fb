// The display session the program runs in, from the variables a login sets.
#pragma once

#include <optional>
#include <string>

namespace torvi::platform {

// A Wayland session: XDG_SESSION_TYPE says so or a Wayland display is named,
// whatever platform the window runs on: X11 calls there reach only Xwayland.
bool wayland_session();

// XDG_CURRENT_DESKTOP names KDE among its desktops.
bool kde_session();

// The Qt platform plugins the window starts on when the program picks them:
// on a Wayland session where Xwayland runs, Qt's X11 platform first (its
// clipboard works while another window has the focus, and its windows can be
// raised, placed and restored from minimised), Wayland's where X fails. None
// where the user named one in QT_QPA_PLATFORM, or the session is not Wayland
// or has no X display: Qt's own choice stands.
std::optional<std::string> chosen_qt_platform();

}  // namespace torvi::platform
