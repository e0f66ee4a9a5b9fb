// What the window manager reads from one of the program's windows.
#pragma once

#include <cstdint>

namespace torvi::platform {

// The window, when next mapped, asks to start normal rather than iconic. The
// iconic start an earlier minimising asked for stays with the window after
// the window manager restores it, and would bring it back minimised. Nothing
// where the display is not X11.
void start_normal(std::uintptr_t native_window);

}  // namespace torvi::platform
