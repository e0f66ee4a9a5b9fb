// The mirror window on the GUI thread: paints the shared picture letterboxed
// and turns mouse, wheel and keys into the phone's actions.
#pragma once

#include "video/mirror.hpp"

#include <memory>

class QWindow;

namespace torvi::mirrorwin {

// Typed text waits this long for more before it goes out as one action.
inline constexpr std::chrono::milliseconds typed_flush{8};

// The worker's side of the window; every call is carried out on the GUI thread.
std::shared_ptr<mirror::View> make_view();

// The window once the first show made it; GUI thread only.
QWindow* window_of(mirror::View& view);

}  // namespace torvi::mirrorwin
