// The laser dot's window on the GUI thread: frameless, translucent,
// click-through, above every window and never focused.
#pragma once

#include "video/laser.hpp"

#include <memory>

class QWindow;

namespace torvi::laserwin {

std::shared_ptr<laser::Overlay> make_overlay();

// The dot's window once the first point made it; GUI thread only.
QWindow* window_of(laser::Overlay& overlay);

// Whether the windowing system lets the dot's window be placed: Wayland lets
// no client place its own window. Any thread.
bool dot_can_show();

// The screens as the windowing system reports them; GUI thread only.
laser::Screens current_screens();

}  // namespace torvi::laserwin
