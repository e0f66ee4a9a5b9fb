#include "platform/linux/x_errors.hpp"

#include <mutex>
#include <set>

namespace torvi::platform {

namespace {

std::mutex g_displays_mu;
std::set<Display*> g_displays;
XErrorHandler g_previous = nullptr;
XIOErrorHandler g_previous_io = nullptr;

bool ours(Display* d) {
    std::lock_guard lk(g_displays_mu);
    return g_displays.count(d) != 0;
}

int on_x_error(Display* d, XErrorEvent* e) {
    if (ours(d)) return 0;
    return g_previous ? g_previous(d, e) : 0;
}

// Xlib's default handler exits; a lost connection of ours is handled by its exit handler.
int on_x_io_error(Display* d) {
    if (ours(d)) return 0;
    return g_previous_io ? g_previous_io(d) : 0;
}

}  // namespace

void watch_errors(Display* d) {
    std::lock_guard lk(g_displays_mu);
    if (g_displays.empty()) {
        XErrorHandler prev = XSetErrorHandler(on_x_error);
        if (prev != on_x_error) g_previous = prev;
        XIOErrorHandler prev_io = XSetIOErrorHandler(on_x_io_error);
        if (prev_io != on_x_io_error) g_previous_io = prev_io;
    }
    g_displays.insert(d);
}

void unwatch_errors(Display* d) {
    std::lock_guard lk(g_displays_mu);
    g_displays.erase(d);
}

}  // namespace torvi::platform
