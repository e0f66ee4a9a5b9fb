// The desktop's keyboard layout as its X server has it (Xwayland mirrors the
// compositor's): which key, at which level, types a keysym.
#pragma once

#include "platform/linux/keysyms.hpp"

#include <optional>

struct _XDisplay;

namespace torvi::platform {

class XKeymap {
public:
    XKeymap() = default;
    ~XKeymap();
    XKeymap(const XKeymap&) = delete;
    XKeymap& operator=(const XKeymap&) = delete;

    struct Key {
        unsigned evdev = 0;  // the Linux input code (X key code − 8)
        unsigned level = 0;  // 0 plain, 1 with Shift, 2 and 3 with the third-level key
    };
    // A key of the layout's current group that types `sym`, the lowest level
    // first; none when there is none or no X display. Not thread-safe.
    std::optional<Key> find(Keysym sym);
    // Whether the layout could be read (an X display answers).
    bool known();

private:
    bool open();

    _XDisplay* dpy_ = nullptr;
    bool lost_ = false;
    bool tried_ = false;
    int min_code_ = 8, max_code_ = 255;
};

}  // namespace torvi::platform
