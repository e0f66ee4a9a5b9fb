#include "support/xvfb.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace torvi::test {

namespace {
using namespace std::chrono_literals;
}

Xvfb::Xvfb() {
    // The server picks a free display itself and writes its number to a pipe,
    // so test processes started together never share one.
    int fds[2];
    if (::pipe(fds) != 0) {
        why_ = "no pipe for Xvfb";
        return;
    }
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        why_ = "Xvfb could not be started (is the xvfb package installed?)";
        return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (::poll(&pfd, 1, 10'000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) {
        const std::string name = ":" + number;
        dpy_ = XOpenDisplay(name.c_str());
        name_ = name;
    }
    if (dpy_) {
        pid_ = pid;
    } else {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (!dpy_) {
        if (why_.empty()) why_ = "no Xvfb display could be started";
        return;
    }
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

std::vector<Xvfb::Event> Xvfb::events(std::size_t count, std::chrono::milliseconds quiet) {
    std::vector<Event> out;
    auto last = std::chrono::steady_clock::now();
    while (out.size() < count && std::chrono::steady_clock::now() - last < quiet) {
        if (XPending(dpy_) == 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        XEvent e;
        XNextEvent(dpy_, &e);
        last = std::chrono::steady_clock::now();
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
