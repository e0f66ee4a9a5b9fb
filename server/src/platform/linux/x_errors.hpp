// Xlib's default error handlers end the process; the X connections the
// platform opens for itself are kept out of them.
#pragma once

#include <X11/Xlib.h>

namespace torvi::platform {

// Errors on `d` are ignored from now on; others go to the handler before.
void watch_errors(Display* d);
void unwatch_errors(Display* d);

}  // namespace torvi::platform
