#include "platform/linux/xkeymap.hpp"

#include "platform/linux/x_errors.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace torvi::platform {

namespace {

void on_lost(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

}  // namespace

XKeymap::~XKeymap() {
    if (!dpy_ || lost_) return;
    unwatch_errors(dpy_);
    XCloseDisplay(dpy_);
}

bool XKeymap::open() {
    if (dpy_ && lost_) {
        // A dead connection is dropped, not closed: closing writes to it.
        unwatch_errors(dpy_);
        dpy_ = nullptr;
        lost_ = false;
        tried_ = false;
    }
    if (dpy_) return true;
    if (tried_) return false;
    tried_ = true;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    watch_errors(d);
    XSetIOErrorExitHandler(d, on_lost, &lost_);
    XDisplayKeycodes(d, &min_code_, &max_code_);
    dpy_ = d;
    return true;
}

bool XKeymap::known() { return open(); }

std::optional<XKeymap::Key> XKeymap::find(Keysym sym) {
    if (!open()) return std::nullopt;
    // The layout may have changed since the last look.
    while (XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
    }
    XkbStateRec state{};
    XkbGetState(dpy_, XkbUseCoreKbd, &state);
    if (lost_) return std::nullopt;
    for (unsigned level = 0; level < 4; ++level) {
        for (int code = min_code_; code <= max_code_; ++code) {
            if (XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(code), state.group, static_cast<int>(level)) == sym)
                return Key{static_cast<unsigned>(code - 8), level};
        }
    }
    return std::nullopt;
}

}  // namespace torvi::platform
