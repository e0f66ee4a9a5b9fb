// Input through the desktop portal's RemoteDesktop session, the way into a
// Wayland session's windows: pointer moves as relative motion (the phone's
// trackpad is relative), buttons and wheel steps, keys by the layout's key
// code, characters by keysym, and characters the layout lacks through the
// Unicode entry of GTK and IBus (Ctrl+Shift+U, hex digits, space).
#include "platform/input.hpp"
#include "platform/linux/keysyms.hpp"
#include "platform/linux/portal_request.hpp"
#include "platform/linux/xkeymap.hpp"
#include "platform/process.hpp"

#include <X11/keysym.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace torvi::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Options = std::map<std::string, sdbus::Variant>;

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* remote_desktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* thread_name = portal_thread_name;
constexpr const char* owner_changes =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.portal.Desktop'";

constexpr std::uint32_t keyboard_and_pointer = 1 | 2;
constexpr std::uint32_t persist_until_revoked = 2;
constexpr int wheel_notch = 120;
constexpr std::int32_t btn_left = 0x110, btn_right = 0x111, btn_middle = 0x112;
constexpr std::int32_t key_left_ctrl = 29, key_left_shift = 42;

// The portal answers its first calls at once; the consent waits on the user.
constexpr auto quick_answer = 30s;
constexpr auto consent_answer = 10min;
// A desktop without the portal is asked again after this long.
constexpr auto ask_again_after = 60s;

std::mutex g_store_mu;
ConsentStore g_store;

struct Answer {
    std::uint32_t code = 2;  // 0 granted, 1 cancelled by the user, 2 other
    Options results;
};

// What one session's requests wait on: each its answer, all of them the
// portal leaving the bus (its dialog goes with it).
struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Answer> answer;
    bool portal_gone = false;

    void gone() {
        {
            std::lock_guard lk(mu);
            portal_gone = true;
        }
        cv.notify_all();
    }
    bool is_gone() {
        std::lock_guard lk(mu);
        return portal_gone;
    }
};

// One portal request: the call made with a fresh handle token, then its
// Response awaited. None when no answer came in time or the portal left.
template <typename... Args>
std::optional<Answer> ask(sdbus::IConnection& bus, sdbus::IProxy& portal, const std::shared_ptr<Waiter>& waiter,
                          const std::string& method, Options options, Clock::duration wait, const Args&... args) {
    const auto [token, handle] = new_portal_request(bus);
    {
        std::lock_guard lk(waiter->mu);
        waiter->answer.reset();
    }
    auto request = sdbus::createProxy(bus, portal_name, handle);
    request->uponSignal("Response")
        .onInterface("org.freedesktop.portal.Request")
        .call([waiter](std::uint32_t code, const Options& results) {
            {
                std::lock_guard lk(waiter->mu);
                if (!waiter->answer) waiter->answer = Answer{code, results};
            }
            waiter->cv.notify_all();
        });
    request->finishRegistration();
    options["handle_token"] = sdbus::Variant(token);
    sdbus::ObjectPath got;
    portal.callMethod(method).onInterface(remote_desktop).withArguments(args..., options).storeResultsTo(got);
    std::unique_lock lk(waiter->mu);
    waiter->cv.wait_for(lk, wait, [&] { return waiter->answer || waiter->portal_gone; });
    if (waiter->portal_gone) return std::nullopt;
    return waiter->answer;
}

std::string text_of(const Options& results, const std::string& key) {
    auto it = results.find(key);
    if (it == results.end()) return {};
    if (it->second.containsValueOfType<std::string>()) return it->second.get<std::string>();
    if (it->second.containsValueOfType<sdbus::ObjectPath>()) return it->second.get<sdbus::ObjectPath>();
    return {};
}

std::uint32_t number_of(const Options& results, const std::string& key) {
    auto it = results.find(key);
    if (it == results.end() || !it->second.containsValueOfType<std::uint32_t>()) return 0;
    return it->second.get<std::uint32_t>();
}

class PortalDevice final : public InputDevice, public std::enable_shared_from_this<PortalDevice> {
public:
    PortalDevice(std::string address, std::function<void()> before_asking)
        : address_(std::move(address)), before_asking_(std::move(before_asking)) {}

    ~PortalDevice() override {
        if (bus_) {
            try {
                bus_->leaveEventLoop();
            } catch (const std::exception&) {
            }
        }
    }

    std::size_t send(const std::vector<InputRecord>& records) override {
        if (records.empty()) return 0;
        std::lock_guard lk(mu_);
        if (closed_.exchange(false)) forget_session();
        if (!session_) {
            start_asking();
            return 0;
        }
        std::size_t done = 0;
        for (const auto& r : records) done += one(r) ? 1 : 0;
        return done;
    }

    InputReach reach() const override { return reach_.load(); }

    void ask_again() override {
        auto refused = InputReach::Refused;
        reach_.compare_exchange_strong(refused, InputReach::Idle);
    }

    bool types_everywhere(char32_t c) override {
        std::lock_guard lk(mu_);
        return in_layout(c);
    }

private:
    // Lock held.
    void start_asking() {
        if (asking_) return;
        if (reach_ == InputReach::Refused) return;  // until ask_again
        if (reach_ == InputReach::Unavailable && tried_ && Clock::now() - *tried_ < ask_again_after) return;
        tried_ = Clock::now();
        asking_ = true;
        reach_ = InputReach::Asking;
        try {
            std::thread([self = shared_from_this()] {
                set_thread_name(thread_name);
                bool answered = false;
                run_guarded(
                    thread_name,
                    [&] {
                        if (self->before_asking_) self->before_asking_();
                        self->open_session(answered);
                    },
                    false);
                if (answered) return;
                std::lock_guard lk(self->mu_);
                self->asking_ = false;
            }).detach();
        } catch (const std::system_error&) {
            asking_ = false;
            reach_ = InputReach::Unavailable;
        }
    }

    // On the portal thread: the session, with the user's consent. `answered`
    // once the outcome is out: from then on the next input may ask again,
    // while this thread still closes what it opened.
    void open_session(bool& answered) {
        std::unique_ptr<sdbus::IConnection> bus;
        sdbus::Slot owner_watch;
        std::unique_ptr<sdbus::IProxy> portal;
        std::unique_ptr<sdbus::IProxy> closed;
        sdbus::ObjectPath session;
        auto waiter = std::make_shared<Waiter>();
        InputReach outcome = InputReach::Unavailable;
        try {
            bus = address_.empty() ? sdbus::createSessionBusConnection()
                                   : sdbus::createSessionBusConnectionWithAddress(address_);
            bus->enterEventLoopAsync();
            // The session lives in the portal's process: when that leaves the
            // bus (it ended, or was restarted), the session and its dialog are
            // gone, and the next input asks a portal again. One that is
            // started by the first call had no owner before: that is no loss.
            owner_watch = bus->addMatch(owner_changes, [this, waiter](sdbus::Message& m) {
                std::string name, old_owner, new_owner;
                m >> name >> old_owner >> new_owner;
                if (name != portal_name || old_owner.empty()) return;
                portal_left();
                waiter->gone();
            });
            portal = sdbus::createProxy(*bus, portal_name, portal_path);
            std::uint32_t version = 1;
            try {
                const sdbus::Variant v = portal->getProperty("version").onInterface(remote_desktop);
                if (v.containsValueOfType<std::uint32_t>()) version = v.get<std::uint32_t>();
            } catch (const sdbus::Error&) {
                // A portal without the property is the first version.
            }
            const auto [session_token, session_handle] = new_portal_request(*bus);
            auto created = ask(*bus, *portal, waiter, "CreateSession",
                               {{"session_handle_token", sdbus::Variant(session_token)}}, quick_answer);
            if (created && created->code == 0) session = sdbus::ObjectPath(text_of(created->results, "session_handle"));
            if (!session.empty()) {
                // The desktop may end the session at any time (the user
                // stops it); the next input asks again.
                closed = sdbus::createProxy(*bus, portal_name, session);
                closed->uponSignal("Closed").onInterface("org.freedesktop.portal.Session").call([this](const Options&) {
                    portal_left();
                });
                closed->finishRegistration();
                Options select{{"types", sdbus::Variant(keyboard_and_pointer)}};
                if (version >= 2) {
                    select["persist_mode"] = sdbus::Variant(persist_until_revoked);
                    if (auto token = load_token(); !token.empty()) select["restore_token"] = sdbus::Variant(token);
                }
                auto selected = ask(*bus, *portal, waiter, "SelectDevices", std::move(select), quick_answer, session);
                if (selected && selected->code == 0) {
                    auto started = ask(*bus, *portal, waiter, "Start", {}, consent_answer, session, std::string());
                    if (started && started->code == 0 && number_of(started->results, "devices") != 0) {
                        outcome = InputReach::Delivered;
                        if (version >= 2) save_token(text_of(started->results, "restore_token"));
                    } else if (started && started->code == 1) {
                        outcome = InputReach::Refused;
                    } else if (!started) {
                        outcome = InputReach::Idle;  // no answer for too long: the next input asks again
                    }
                }
            }
        } catch (const std::exception&) {
            // No portal, no RemoteDesktop on it, or an answer of another shape.
            outcome = InputReach::Unavailable;
        }
        // A portal that left while it was asked: the next input asks again.
        if (waiter->is_gone()) outcome = InputReach::Idle;
        std::lock_guard lk(mu_);
        asking_ = false;
        answered = true;
        if (outcome == InputReach::Delivered && !closed_) {
            forget_session();
            bus_ = std::move(bus);
            owner_watch_ = std::move(owner_watch);
            portal_ = std::move(portal);
            closed_proxy_ = std::move(closed);
            session_ = session;
            reach_ = InputReach::Delivered;
            return;
        }
        closed_ = false;
        // A session granted and closed at once: the next input asks again.
        reach_ = outcome == InputReach::Delivered ? InputReach::Idle : outcome;
        // A gone portal took its session along; a call would only start another.
        if (!waiter->is_gone()) close_session(bus.get(), session);
        owner_watch.reset();
        if (bus) bus->leaveEventLoop();
    }

    // On the bus's thread: the session ended (the desktop closed it, or its
    // portal left the bus). A refusal closes its session too, and that signal
    // can come after the refusal was taken: only a session in use goes idle.
    void portal_left() {
        closed_ = true;
        auto in_use = InputReach::Delivered;
        reach_.compare_exchange_strong(in_use, InputReach::Idle);
    }

    static void close_session(sdbus::IConnection* bus, const sdbus::ObjectPath& session) {
        if (!bus || session.empty()) return;
        try {
            auto s = sdbus::createProxy(*bus, portal_name, session);
            s->callMethod("Close").onInterface("org.freedesktop.portal.Session").dontExpectReply();
        } catch (const sdbus::Error&) {
        }
    }

    // Lock held.
    void forget_session() {
        closed_proxy_.reset();
        owner_watch_.reset();
        portal_.reset();
        if (bus_) bus_->leaveEventLoop();
        bus_.reset();
        session_.reset();
        closed_ = false;
    }

    static std::string load_token() {
        std::lock_guard lk(g_store_mu);
        return g_store.load ? g_store.load() : std::string();
    }
    static void save_token(const std::string& token) {
        std::lock_guard lk(g_store_mu);
        if (g_store.save && !token.empty()) g_store.save(token);
    }

    template <typename... Args>
    bool notify(const char* method, const Args&... args) {
        try {
            portal_->callMethod(method).onInterface(remote_desktop).withArguments(*session_, Options{}, args...);
            return true;
        } catch (const sdbus::Error&) {
            // A session the desktop no longer knows: ask again at the next input.
            closed_ = true;
            reach_ = InputReach::Idle;
            return false;
        }
    }

    bool key_code(std::int32_t evdev, bool release) {
        return notify("NotifyKeyboardKeycode", evdev, static_cast<std::uint32_t>(release ? 0 : 1));
    }
    bool key_sym(Keysym sym, bool release) {
        return notify("NotifyKeyboardKeysym", static_cast<std::int32_t>(sym), static_cast<std::uint32_t>(release ? 0 : 1));
    }
    bool tap_sym(Keysym sym) { return key_sym(sym, false) && key_sym(sym, true); }

    bool key(std::uint16_t vk, bool release) {
        const auto sym = keysym_of_vk(vk);
        if (!sym) return false;
        // The key the layout has for it, as a keyboard sends it; else the keysym.
        if (auto k = keymap_.find(*sym); k && k->level == 0) return key_code(static_cast<std::int32_t>(k->evdev), release);
        return key_sym(*sym, release);
    }

    // Lock held.
    bool in_layout(char32_t c) { return keymap_.known() ? keymap_.find(keysym_of_char(c)).has_value() : c < 0x80; }

    // Ctrl+Shift+U, the code in hex, space: what GTK and IBus take as a
    // typed character.
    bool unicode_entry(char32_t c) {
        bool ok = key_code(key_left_ctrl, false) && key_code(key_left_shift, false) && tap_sym(XK_u);
        ok = key_code(key_left_shift, true) && key_code(key_left_ctrl, true) && ok;
        if (!ok) return false;
        static constexpr char hex[] = "0123456789abcdef";
        std::string digits;
        for (auto v = static_cast<std::uint32_t>(c); v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), hex[v & 0xF]);
        for (char d : digits)
            if (!tap_sym(static_cast<Keysym>(d))) return false;
        return tap_sym(XK_space);
    }

    bool character(char32_t c, bool release) {
        const bool control = c < 0x20 && c != U'\n' && c != U'\r' && c != U'\t' && c != U'\b';
        if (control || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
        if (in_layout(c)) return key_sym(keysym_of_char(c), release);
        // The whole character goes with the press.
        return release ? entered_ : (entered_ = unicode_entry(c));
    }

    bool wheel(int& residue, int amount, std::uint32_t axis, int sign) {
        if ((residue > 0 && amount < 0) || (residue < 0 && amount > 0)) residue = 0;
        residue += amount;
        const int clicks = residue / wheel_notch;
        residue -= clicks * wheel_notch;
        if (clicks == 0) return true;
        return notify("NotifyPointerAxisDiscrete", axis, static_cast<std::int32_t>(sign * clicks));
    }

    bool one(const InputRecord& r) {
        using K = InputRecord::Kind;
        switch (r.kind) {
            case K::Move: return notify("NotifyPointerMotion", static_cast<double>(r.dx), static_cast<double>(r.dy));
            // Away from the user is up, a negative step; to the right is positive.
            case K::Wheel: return wheel(vertical_residue_, r.amount, 0, -1);
            case K::HWheel: return wheel(horizontal_residue_, r.amount, 1, 1);
            case K::Button: {
                const std::int32_t b = r.button == InputRecord::Mouse::Left    ? btn_left
                                       : r.button == InputRecord::Mouse::Right ? btn_right
                                                                               : btn_middle;
                return notify("NotifyPointerButton", b, static_cast<std::uint32_t>(r.release ? 0 : 1));
            }
            case K::Key: return key(r.vk, r.release);
            case K::Char: return character(r.ch, r.release);
        }
        return false;
    }

    const std::string address_;
    const std::function<void()> before_asking_;
    std::mutex mu_;
    std::atomic<InputReach> reach_ = InputReach::Idle;
    std::atomic<bool> closed_ = false;  // set from the bus's thread
    bool asking_ = false;
    std::optional<Clock::time_point> tried_;
    std::unique_ptr<sdbus::IConnection> bus_;
    sdbus::Slot owner_watch_;
    std::unique_ptr<sdbus::IProxy> portal_;
    std::unique_ptr<sdbus::IProxy> closed_proxy_;
    std::optional<sdbus::ObjectPath> session_;
    XKeymap keymap_;
    bool entered_ = false;
    int vertical_residue_ = 0, horizontal_residue_ = 0;
};

}  // namespace

std::shared_ptr<InputDevice> portal_input_device(std::string bus_address, std::function<void()> before_asking) {
    return std::make_shared<PortalDevice>(std::move(bus_address), std::move(before_asking));
}

void keep_input_consent(ConsentStore store) {
    std::lock_guard lk(g_store_mu);
    g_store = std::move(store);
}

}  // namespace torvi::platform
