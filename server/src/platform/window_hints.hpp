// What the window manager reads from one of the program's windows.
#pragma once

#include <cstdint>
#include <string>

namespace torvi::platform {

// The window, when next mapped, asks to start normal rather than iconic. The
// iconic start an earlier minimising asked for stays with the window after
// the window manager restores it, and would bring it back minimised. Nothing
// where the display is not X11.
void start_normal(std::uintptr_t native_window);

// The user clicked one of the program's toasts and the window is to take the
// focus: `activation_token` is what the toast's service handed over for that
// (nothing happens when it is empty). On X11 it becomes the window's startup
// id; on Wayland it goes with the window's next activation request
// (XDG_ACTIVATION_TOKEN). Before that request.
void hand_over_activation(std::uintptr_t native_window, const std::string& activation_token);

// Asks the window manager to give the shown window the focus, dated with the
// X server's time of now. A window manager that guards the focus refuses a
// request dated before the user's last input anywhere, and Qt dates its own
// with the last X event it saw, which is old while the user works in a
// native Wayland window. False, having done nothing, where the display is
// not X11.
bool activate_now(std::uintptr_t native_window);

}  // namespace torvi::platform
