#include "platform/input.hpp"

#include "platform/display_session.hpp"
#include "platform/linux/keysyms.hpp"
#include "platform/linux/x_errors.hpp"
#include "platform/process.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace torvi::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int wheel_notch = 120;
// A character's temporary key stays mapped this long, so that programs that
// read the keyboard map when they handle the event (not when it was sent)
// still see the character.
constexpr auto keep_mapping = 2s;
constexpr auto reopen_after = 5s;

// Xwayland names its input devices after itself ("xwayland-pointer:13").
bool on_xwayland(Display* d) {
    int n = 0;
    XDeviceInfo* devices = XListInputDevices(d, &n);
    bool found = false;
    for (int i = 0; i < n && !found; ++i) found = devices[i].name && std::string_view(devices[i].name).starts_with("xwayland-");
    if (devices) XFreeDeviceList(devices);
    return found;
}

class XTestDevice final : public InputDevice {
public:
    explicit XTestDevice(std::optional<std::string> name, std::function<void()> before_restore = {})
        : name_(std::move(name)), before_restore_(std::move(before_restore)) {}

    ~XTestDevice() override {
        {
            std::lock_guard lk(mu_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (restorer_.joinable()) restorer_.join();
        std::lock_guard lk(mu_);
        if (!dpy_ || lost_) return;
        restore_mappings(true);
        XSync(dpy_, False);
        unwatch_errors(dpy_);
        XCloseDisplay(dpy_);
    }

    std::size_t send(const std::vector<InputRecord>& records) override {
        if (records.empty()) return 0;
        std::lock_guard lk(mu_);
        if (!open()) return 0;
        // Xwayland hands XTest's events to X windows only.
        if (xwayland_ && !x_window_active()) {
            reach_ = InputReach::Unavailable;
            return 0;
        }
        reach_ = InputReach::Delivered;
        refresh_keymap();
        restore_mappings(false);
        std::size_t done = 0;
        for (const auto& r : records) done += one(r) ? 1 : 0;
        XSync(dpy_, False);
        if (lost_) {
            forget_display();
            return 0;
        }
        if (!mapped_.empty()) restore_later();
        return done;
    }

    InputReach reach() const override { return reach_.load(); }

private:
    struct Mapped {
        KeyCode code = 0;
        KeySym sym = NoSymbol;
        Clock::time_point at{};
        bool held = false;
    };

    // The X server went away (the session ended): Xlib must not end the
    // process for it. The dead connection is dropped, not closed, as closing
    // writes to it again.
    static void on_lost(Display*, void* self) { static_cast<XTestDevice*>(self)->lost_ = true; }

    void forget_display() {
        unwatch_errors(dpy_);
        dpy_ = nullptr;
        lost_ = false;
        spare_.clear();
        mapped_.clear();
    }

    bool open() {
        if (dpy_ && lost_) forget_display();
        if (dpy_) return true;
        const auto now = Clock::now();
        if (tried_ && now - *tried_ < reopen_after) return false;
        tried_ = now;
        Display* d = XOpenDisplay(name_ ? name_->c_str() : nullptr);
        if (!d) return false;
        int ev = 0, err = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) {
            XCloseDisplay(d);
            return false;
        }
        watch_errors(d);
        XSetIOErrorExitHandler(d, on_lost, this);
        dpy_ = d;
        XDisplayKeycodes(dpy_, &min_code_, &max_code_);
        find_spare_codes();
        shift_ = XKeysymToKeycode(dpy_, XK_Shift_L);
        xwayland_ = on_xwayland(dpy_);
        active_atom_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
        return true;
    }

    // The window manager names the focused X window; a native Wayland
    // window in focus leaves it at None.
    bool x_window_active() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int got = XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), active_atom_, 0, 1, False, XA_WINDOW, &type,
                                           &format, &count, &after, &data);
        Window w = None;
        if (got == Success && data && type == XA_WINDOW && format == 32 && count == 1)
            w = *reinterpret_cast<const Window*>(data);
        if (data) XFree(data);
        return w != None;
    }

    // The layout may have changed since the last batch (and our own mapping
    // changes come back as notices too).
    void refresh_keymap() {
        while (XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
        }
    }

    // The layout's own key for the keysym; our spare keys do not count, as
    // their mapping is ours and may be gone.
    KeyCode layout_code(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        if (std::find(spare_.begin(), spare_.end(), code) != spare_.end()) return 0;
        return code;
    }

    void find_spare_codes() {
        int per = 0;
        const int count = max_code_ - min_code_ + 1;
        KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min_code_), count, &per);
        if (!map) return;
        per_code_ = per;
        // From the top: low codes are the ones real keyboards use.
        for (int i = count - 1; i >= 0; --i) {
            const bool empty = std::all_of(map + i * per, map + (i + 1) * per, [](KeySym s) { return s == NoSymbol; });
            if (empty) spare_.push_back(static_cast<KeyCode>(min_code_ + i));
        }
        XFree(map);
    }

    void set_mapping(KeyCode code, KeySym sym) {
        std::vector<KeySym> syms(static_cast<std::size_t>(std::max(per_code_, 1)), sym);
        XChangeKeyboardMapping(dpy_, code, static_cast<int>(syms.size()), syms.data(), 1);
    }

    // Spare codes go back to nothing once their time is up, whether or not
    // another batch comes; the thread sleeps while none is mapped. Lock held.
    void restore_later() {
        // One that failed ended; the next batch starts it afresh.
        if (restorer_.joinable() && restorer_ended_) restorer_.join();
        if (!restorer_.joinable()) {
            restorer_ended_ = false;
            try {
                restorer_ = std::thread([this] {
                    set_thread_name(keymap_thread_name);
                    run_guarded(keymap_thread_name, [this] { restore_loop(); }, false);
                    restorer_ended_ = true;
                });
            } catch (const std::system_error&) {
                return;  // the next batch restores them instead
            }
        }
        wake_.notify_all();
    }

    void restore_loop() {
        std::unique_lock lk(mu_);
        while (!stopping_) {
            std::optional<Clock::time_point> due;
            for (const auto& m : mapped_)
                if (!m.held && (!due || m.at + keep_mapping < *due)) due = m.at + keep_mapping;
            if (!dpy_ || lost_ || !due) {
                wake_.wait(lk);
                continue;
            }
            if (wake_.wait_until(lk, *due) != std::cv_status::timeout || stopping_ || !dpy_ || lost_) continue;
            if (before_restore_) before_restore_();
            restore_mappings(false);
            XSync(dpy_, False);
            if (lost_) forget_display();
        }
    }

    void restore_mappings(bool all) {
        const auto now = Clock::now();
        std::erase_if(mapped_, [&](const Mapped& m) {
            if (m.held || (!all && now - m.at < keep_mapping)) return false;
            set_mapping(m.code, NoSymbol);
            return true;
        });
    }

    // A key code that produces the keysym: the layout's own, else a spare
    // one mapped to it for a while.
    std::optional<KeyCode> temporary_code(KeySym sym) {
        for (auto& m : mapped_) {
            if (m.sym == sym) {
                m.at = Clock::now();
                return m.code;
            }
        }
        std::optional<KeyCode> code;
        for (KeyCode c : spare_) {
            if (std::none_of(mapped_.begin(), mapped_.end(), [&](const Mapped& m) { return m.code == c; })) {
                code = c;
                break;
            }
        }
        if (!code) {
            // Every spare code in use: take the oldest one not held down.
            auto oldest = mapped_.end();
            for (auto it = mapped_.begin(); it != mapped_.end(); ++it) {
                if (!it->held && (oldest == mapped_.end() || it->at < oldest->at)) oldest = it;
            }
            if (oldest == mapped_.end()) return std::nullopt;
            code = oldest->code;
            mapped_.erase(oldest);
            XSync(dpy_, False);
        }
        set_mapping(*code, sym);
        mapped_.push_back({*code, sym, Clock::now(), false});
        return code;
    }

    void mark_held(KeyCode code, bool held) {
        for (auto& m : mapped_) {
            if (m.code == code) m.held = held;
        }
    }

    bool key(KeySym sym, bool release) {
        KeyCode code = layout_code(sym);
        if (code == 0) {
            auto t = temporary_code(sym);
            if (!t) return false;
            code = *t;
            mark_held(code, !release);
        }
        XTestFakeKeyEvent(dpy_, code, release ? False : True, CurrentTime);
        return true;
    }

    bool character(char32_t c, bool release) {
        const KeySym sym = keysym_of_char(c);
        const KeyCode code = layout_code(sym);
        if (code != 0) {
            if (XkbKeycodeToKeysym(dpy_, code, 0, 0) == sym) {
                XTestFakeKeyEvent(dpy_, code, release ? False : True, CurrentTime);
                return true;
            }
            if (shift_ != 0 && XkbKeycodeToKeysym(dpy_, code, 0, 1) == sym) {
                if (!release) XTestFakeKeyEvent(dpy_, shift_, True, CurrentTime);
                XTestFakeKeyEvent(dpy_, code, release ? False : True, CurrentTime);
                if (!release) XTestFakeKeyEvent(dpy_, shift_, False, CurrentTime);
                return true;
            }
        }
        auto t = temporary_code(sym);
        if (!t) return false;
        mark_held(*t, !release);
        XTestFakeKeyEvent(dpy_, *t, release ? False : True, CurrentTime);
        return true;
    }

    void wheel(int& residue, int amount, unsigned up, unsigned down) {
        if ((residue > 0 && amount < 0) || (residue < 0 && amount > 0)) residue = 0;
        residue += amount;
        const int clicks = residue / wheel_notch;
        residue -= clicks * wheel_notch;
        const unsigned b = clicks > 0 ? up : down;
        for (int i = 0; i < std::abs(clicks); ++i) {
            XTestFakeButtonEvent(dpy_, b, True, CurrentTime);
            XTestFakeButtonEvent(dpy_, b, False, CurrentTime);
        }
    }

    bool one(const InputRecord& r) {
        using K = InputRecord::Kind;
        switch (r.kind) {
            case K::Move: XTestFakeRelativeMotionEvent(dpy_, r.dx, r.dy, CurrentTime); return true;
            case K::Wheel: wheel(vertical_residue_, r.amount, 4, 5); return true;
            case K::HWheel: wheel(horizontal_residue_, r.amount, 7, 6); return true;
            case K::Button: {
                const unsigned b = r.button == InputRecord::Mouse::Left ? 1 : r.button == InputRecord::Mouse::Right ? 3 : 2;
                XTestFakeButtonEvent(dpy_, b, r.release ? False : True, CurrentTime);
                return true;
            }
            case K::Key: {
                const auto sym = keysym_of_vk(r.vk);
                return sym && key(*sym, r.release);
            }
            case K::Char: return character(r.ch, r.release);
        }
        return false;
    }

    const std::optional<std::string> name_;
    const std::function<void()> before_restore_;
    std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread restorer_;
    std::atomic<bool> restorer_ended_ = false;
    Display* dpy_ = nullptr;
    bool lost_ = false;
    std::optional<Clock::time_point> tried_;
    int min_code_ = 8, max_code_ = 255, per_code_ = 0;
    KeyCode shift_ = 0;
    bool xwayland_ = false;
    Atom active_atom_ = None;
    std::atomic<InputReach> reach_ = InputReach::Delivered;
    std::vector<KeyCode> spare_;
    std::vector<Mapped> mapped_;
    int vertical_residue_ = 0, horizontal_residue_ = 0;
};

}  // namespace

std::shared_ptr<InputDevice> default_input_device() {
    // XTest on Xwayland reaches X windows only.
    static const std::shared_ptr<InputDevice> one =
        wayland_session() ? portal_input_device() : std::make_shared<XTestDevice>(std::nullopt);
    return one;
}

std::shared_ptr<InputDevice> x_input_device(const char* display_name, std::function<void()> before_restore) {
    return std::make_shared<XTestDevice>(std::string(display_name), std::move(before_restore));
}

}  // namespace torvi::platform
