#include "xdisplay.hpp"
#include "harness.hpp"
#include "xvfb_process.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace torvi::e2e {

using namespace std::chrono_literals;

XDisplay::XDisplay() {
    auto x = testx::start_xvfb("1280x800x24");
    if (x.pid == 0) {
        why_ = x.why;
        missing_ = x.missing;
        return;
    }
    pid_ = x.pid;
    name_ = x.display;
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) {
        why_ = "cannot open the Xvfb display " + name_;
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) {
        why_ = "the X server has no XTEST extension";
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
}

XDisplay::~XDisplay() { end_server(); }

void XDisplay::freeze() {
    if (pid_ > 0 && ::kill(pid_, SIGSTOP) == 0) frozen_ = true;
}

void XDisplay::thaw() {
    if (frozen_ && pid_ > 0) ::kill(pid_, SIGCONT);
    frozen_ = false;
}

void XDisplay::end_server() {
    // Closing waits for the server's answer.
    thaw();
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
}

namespace {

std::string window_title(Display* dpy, Window w) {
    const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, AnyPropertyType, &type, &format, &count, &left, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(dpy, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

}  // namespace

std::optional<XDisplay::Rect> XDisplay::find_window(const std::string& title, std::chrono::milliseconds limit) {
    if (!dpy_) return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + limit;
    const Window root = DefaultRootWindow(dpy_);
    do {
        Window root_back = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        std::optional<Rect> found;
        if (XQueryTree(dpy_, root, &root_back, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable) continue;
                if (window_title(dpy_, children[i]) != title) continue;
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(dpy_, children[i], root, 0, 0, &x, &y, &child);
                found = Rect{x, y, a.width, a.height, children[i]};
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

std::optional<XDisplay::Rect> XDisplay::find_main_window(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto win = find_window("Torvi Server", limit);
    if (!win) return std::nullopt;
    // The sidebar's own colour, above its brand row.
    constexpr std::uint32_t sidebar = 0x0E1526;
    do {
        const auto px = column(win->x + 6, win->y + 6, win->y + 7);
        if (!px.empty() && near_colour(px[0], sidebar, 2)) return win;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

std::vector<std::uint32_t> XDisplay::column(int x, int y0, int y1) {
    std::vector<std::uint32_t> out;
    if (!dpy_ || y1 <= y0) return out;
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y0, 1, static_cast<unsigned>(y1 - y0), AllPlanes,
                              ZPixmap);
    if (!image) return out;
    for (int y = 0; y < y1 - y0; ++y) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, 0, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

std::vector<std::uint32_t> XDisplay::row(int y, int x0, int x1) {
    std::vector<std::uint32_t> out;
    if (!dpy_ || x1 <= x0) return out;
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x0, y, static_cast<unsigned>(x1 - x0), 1, AllPlanes,
                              ZPixmap);
    if (!image) return out;
    for (int x = 0; x < x1 - x0; ++x) out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, 0)) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
}

bool near_colour(std::uint32_t rgb, std::uint32_t want, int tolerance) {
    for (const int shift : {16, 8, 0}) {
        const int d = static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}

void XDisplay::click(int x, int y) {
    if (!dpy_) return;
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
    std::this_thread::sleep_for(100ms);  // the hover reaches the window first
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
}

void XDisplay::wheel(int x, int y, int clicks) {
    if (!dpy_) return;
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    const unsigned button = clicks < 0 ? 4 : 5;
    for (int i = 0; i < (clicks < 0 ? -clicks : clicks); ++i) {
        XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    }
    XSync(dpy_, False);
}

void XDisplay::move(const Rect& window, int x, int y) {
    if (!dpy_) return;
    XMoveWindow(dpy_, static_cast<Window>(window.window), x, y);
    XSync(dpy_, False);
}

void XDisplay::close(const Rect& window) {
    if (!dpy_) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window.window;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, window.window, False, NoEventMask, &e);
    XSync(dpy_, False);
}

void XDisplay::type(const Rect& window, std::string_view text) {
    if (!dpy_) return;
    // Without a window manager nobody hands out the focus.
    XSetInputFocus(dpy_, static_cast<Window>(window.window), RevertToParent, CurrentTime);
    XSync(dpy_, False);
    std::this_thread::sleep_for(100ms);
    for (const char c : text) {
        const std::string name = c == '\n' ? "Return" : c == ' ' ? "space" : std::string(1, c);
        const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(name.c_str()));
        if (code == 0) continue;
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        XSync(dpy_, False);
        std::this_thread::sleep_for(20ms);
    }
}

std::string XDisplay::words(int x0, int y0, int width, int height, const std::string& picture) {
    const std::string cmd = "import -display " + name_ + " -window root -crop " + std::to_string(width) + "x" +
                            std::to_string(height) + "+" + std::to_string(x0) + "+" + std::to_string(y0) +
                            " png:- 2>/dev/null | convert png:- -negate -resize 200% '" + picture +
                            "' && OMP_THREAD_LIMIT=1 tesseract '" + picture + "' - -l por 2>/dev/null";
    return command_output(cmd);
}

}  // namespace torvi::e2e
