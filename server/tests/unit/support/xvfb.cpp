#include "support/xvfb.hpp"
#include "xvfb_process.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace torvi::test {

namespace {
using namespace std::chrono_literals;
}

Xvfb::Xvfb() {
    auto x = testx::start_xvfb("1024x768x24");
    if (x.pid == 0) {
        why_ = x.why;
        missing_ = x.missing;
        return;
    }
    name_ = x.display;
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) {
        testx::stop_xvfb(x);
        why_ = "cannot open the Xvfb display " + name_;
        return;
    }
    pid_ = x.pid;
    const int screen = DefaultScreen(dpy_);
    win_ = XCreateSimpleWindow(dpy_, RootWindow(dpy_, screen), 0, 0, 1024, 768, 0, 0, 0);
    XSelectInput(dpy_, win_, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(dpy_, win_);
    for (XEvent e;;) {
        XNextEvent(dpy_, &e);
        if (e.type == MapNotify) break;
    }
    XSetInputFocus(dpy_, win_, RevertToParent, CurrentTime);
    // As toolkits do: follow keyboard-map changes, or new characters read as nothing.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(dpy_, &opcode, &xkb_event_, &error, &major, &minor))
        XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    XSync(dpy_, False);
}

Xvfb::~Xvfb() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void Xvfb::warp(int x, int y) {
    XWarpPointer(dpy_, None, RootWindow(dpy_, DefaultScreen(dpy_)), 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
}

std::pair<int, int> Xvfb::pointer() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, RootWindow(dpy_, DefaultScreen(dpy_)), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

std::vector<unsigned long> Xvfb::keymap() const {
    // A connection of its own: it sees the mapping as it is now and takes no
    // events from the test's window.
    Display* d = XOpenDisplay(name_.c_str());
    if (!d) return {};
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<unsigned long> out;
    if (map) {
        out.assign(map, map + static_cast<std::size_t>(max - min + 1) * static_cast<std::size_t>(per));
        XFree(map);
    }
    XCloseDisplay(d);
    return out;
}

std::size_t Xvfb::queued() { return static_cast<std::size_t>(XEventsQueued(dpy_, QueuedAfterReading)); }

std::vector<Xvfb::Event> Xvfb::events(std::size_t count, std::chrono::milliseconds quiet) {
    std::vector<Event> out;
    // Quiet is only ever an empty queue: the time spent on an event (the first
    // key lookup asks the server for its keyboard map, and a loaded server
    // answers late) or waiting for a CPU with events queued is not.
    auto last = std::chrono::steady_clock::now();
    while (out.size() < count) {
        const auto looked = std::chrono::steady_clock::now();
        if (XPending(dpy_) == 0) {
            if (looked - last >= quiet) break;
            std::this_thread::sleep_for(10ms);
            continue;
        }
        XEvent e;
        XNextEvent(dpy_, &e);
        if (xkb_event_ != 0 && e.type == xkb_event_) {
            auto* x = reinterpret_cast<XkbEvent*>(&e);
            if (x->any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&x->map);
        } else if (e.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.xmapping);
        } else if (e.type == KeyPress || e.type == KeyRelease) {
            KeySym sym = NoSymbol;
            char buf[8];
            XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
            out.push_back({e.type == KeyPress ? Type::KeyDown : Type::KeyUp, sym, (e.xkey.state & ControlMask) != 0});
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
            out.push_back({e.type == ButtonPress ? Type::ButtonDown : Type::ButtonUp, e.xbutton.button,
                            (e.xbutton.state & ControlMask) != 0});
        }
        last = std::chrono::steady_clock::now();
    }
    return out;
}

std::u32string Xvfb::typed(const std::vector<Event>& events) {
    std::u32string s;
    for (const auto& e : events) {
        if (e.type != Type::KeyDown) continue;
        if (e.code >= 0x20 && e.code <= 0xFF) s += static_cast<char32_t>(e.code);
        else if ((e.code & 0xFF000000UL) == 0x01000000UL) s += static_cast<char32_t>(e.code & 0x00FFFFFFUL);
    }
    return s;
}

}  // namespace torvi::test
