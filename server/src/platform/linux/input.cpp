#include "platform/input.hpp"

#include "platform/process.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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

// Errors on our own connections (a mapping the server refuses) must not end
// the process, which is what Xlib's default handler does.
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

std::optional<KeySym> keysym_of_vk(std::uint16_t vk) {
    if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);
    if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
    if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
    switch (vk) {
        case 0x08: return XK_BackSpace;
        case 0x09: return XK_Tab;
        case 0x0C: return XK_Clear;
        case 0x0D: return XK_Return;
        case 0x10: case 0xA0: return XK_Shift_L;
        case 0xA1: return XK_Shift_R;
        case 0x11: case 0xA2: return XK_Control_L;
        case 0xA3: return XK_Control_R;
        case 0x12: case 0xA4: return XK_Alt_L;
        case 0xA5: return XK_Alt_R;
        case 0x13: return XK_Pause;
        case 0x14: return XK_Caps_Lock;
        case 0x1B: return XK_Escape;
        case 0x20: return XK_space;
        case 0x21: return XK_Prior;
        case 0x22: return XK_Next;
        case 0x23: return XK_End;
        case 0x24: return XK_Home;
        case 0x25: return XK_Left;
        case 0x26: return XK_Up;
        case 0x27: return XK_Right;
        case 0x28: return XK_Down;
        case 0x2C: return XK_Print;
        case 0x2D: return XK_Insert;
        case 0x2E: return XK_Delete;
        case 0x2F: return XK_Help;
        case 0x5B: return XK_Super_L;
        case 0x5C: return XK_Super_R;
        case 0x5D: return XK_Menu;
        case 0x6A: return XK_KP_Multiply;
        case 0x6B: return XK_KP_Add;
        case 0x6C: return XK_KP_Separator;
        case 0x6D: return XK_KP_Subtract;
        case 0x6E: return XK_KP_Decimal;
        case 0x6F: return XK_KP_Divide;
        case 0x90: return XK_Num_Lock;
        case 0x91: return XK_Scroll_Lock;
        case 0xA6: return XF86XK_Back;
        case 0xA7: return XF86XK_Forward;
        case 0xA8: return XF86XK_Refresh;
        case 0xA9: return XF86XK_Stop;
        case 0xAA: return XF86XK_Search;
        case 0xAB: return XF86XK_Favorites;
        case 0xAC: return XF86XK_HomePage;
        case 0xAD: return XF86XK_AudioMute;
        case 0xAE: return XF86XK_AudioLowerVolume;
        case 0xAF: return XF86XK_AudioRaiseVolume;
        case 0xB0: return XF86XK_AudioNext;
        case 0xB1: return XF86XK_AudioPrev;
        case 0xB2: return XF86XK_AudioStop;
        case 0xB3: return XF86XK_AudioPlay;
        case 0xB4: return XF86XK_Mail;
        case 0xBA: return XK_semicolon;
        case 0xBB: return XK_equal;
        case 0xBC: return XK_comma;
        case 0xBD: return XK_minus;
        case 0xBE: return XK_period;
        case 0xBF: return XK_slash;
        case 0xC0: return XK_grave;
        case 0xDB: return XK_bracketleft;
        case 0xDC: return XK_backslash;
        case 0xDD: return XK_bracketright;
        case 0xDE: return XK_apostrophe;
        case 0xE2: return XK_less;
        default: return std::nullopt;
    }
}

KeySym keysym_of_char(char32_t c) {
    if (c == U'\n' || c == U'\r') return XK_Return;
    if (c == U'\t') return XK_Tab;
    if (c == U'\b') return XK_BackSpace;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000 | c;
}

class XTestDevice final : public InputDevice {
public:
    explicit XTestDevice(std::optional<std::string> name) : name_(std::move(name)) {}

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
        return true;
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
    std::vector<KeyCode> spare_;
    std::vector<Mapped> mapped_;
    int vertical_residue_ = 0, horizontal_residue_ = 0;
};

}  // namespace

std::shared_ptr<InputDevice> default_input_device() {
    static const std::shared_ptr<InputDevice> one = std::make_shared<XTestDevice>(std::nullopt);
    return one;
}

std::shared_ptr<InputDevice> x_input_device(const char* display_name) {
    return std::make_shared<XTestDevice>(std::string(display_name));
}

}  // namespace torvi::platform
