#include "on_desktop.hpp"

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace torvi::e2e {

bool program_in_front(std::chrono::seconds limit) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    // The active window can go between two looks at it.
    const auto old_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < end) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &after, &data) == Success && data) {
            const Window w = count == 1 ? *reinterpret_cast<const Window*>(data) : 0;
            XFree(data);
            XClassHint hint{};
            if (w && XGetClassHint(d, w, &hint)) {
                const auto is_ours = [](const char* s) {
                    std::string v = s ? s : "";
                    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    return v == "torvi-server";
                };
                found = is_ours(hint.res_name) || is_ours(hint.res_class);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XSync(d, False);
    XSetErrorHandler(old_handler);
    XCloseDisplay(d);
    return found;
}

}  // namespace torvi::e2e
