// Toasts on the PC: plain ones, and ones with a reply box and buttons whose
// clicks go back to the phone.
#pragma once

#include "platform/toast.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <condition_variable>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvi::notify {

// What a click on a toast produced.
namespace action {
struct Reply {
    std::string key;   // the notification's toast key
    std::string text;  // trimmed, never empty
    bool operator==(const Reply&) const = default;
};
struct Button {
    std::string key;
    std::uint8_t index = 0;
    bool operator==(const Button&) const = default;
};
// "Responder…" where the service has no reply box: the conversation opens
// in the window.
struct Open {
    std::string key;
    std::string activation_token;  // for the window to take the focus; may be empty
    bool operator==(const Open&) const = default;
};
}  // namespace action
using ToastAction = std::variant<action::Reply, action::Button, action::Open>;

// What the notification service offers for replying: nothing (no service,
// or none connected yet), a "Responder…" button that opens the conversation
// in the window, or a reply box in the toast.
enum class ReplyOffer : std::uint8_t { none, button, inline_box };
// Called on the notification service's thread.
using ActionCallback = std::function<void(const ToastAction&)>;

inline constexpr std::size_t max_kept_toasts = 16;
inline constexpr std::size_t max_buttons = 3;
inline constexpr std::size_t max_escaped_chars = 600;

// Drops control characters but the line feed, keeps the first 600 characters
// and escapes & < > and the double quote.
std::string xml_escape(std::string_view text);
// The same without escaping, for text the service shows as it stands.
std::string plain_text(std::string_view text);

// A click's arguments: "r:<key>" with the typed text, "a:<index>:<key>", or
// "o:<key>".
std::optional<ToastAction> parse_activation(std::string_view arguments, std::string_view typed);

// A toast for a phone notification that takes replies or has buttons.
struct ActionToast {
    std::string title, text, attribution;
    std::optional<std::filesystem::path> icon;
    std::string key;  // letters and digits only
    bool silent = false;
    bool call = false;
    bool reply = false;
    std::vector<std::string> buttons;  // labels; the first three are shown
};

// The notifier of the notification service with the toasts whose clicks are
// still answered and the incoming-call toast. Thread-safe. The service is
// connected on a thread of its own, which watches its name on the bus: its
// first answer may take seconds, and it may come or come back at any time.
class Toasts {
public:
    using OpenBus = std::function<std::unique_ptr<platform::NotifierBus>(platform::ToastEventHandler,
                                                                         std::function<void(bool)>)>;
    // A service given once, with no name to watch.
    using Connect = std::function<std::shared_ptr<platform::Notifier>(platform::ToastEventHandler)>;
    explicit Toasts(OpenBus open = platform::open_notifier_bus);
    explicit Toasts(Connect connect);
    ~Toasts();
    Toasts(const Toasts&) = delete;
    Toasts& operator=(const Toasts&) = delete;

    // Starts the connection once, on "torvi-toast-bus"; never waits.
    void connect_async();
    // Waits for the first connection; true when a notification service
    // answered. Without one toasts are off until a service takes the name.
    bool ready();
    // Never waits: a toast before the first connection is made waits for it
    // (the newest 16), and is dropped while no service answers.
    void build_toast(const std::string& title, const std::string& text, const std::string& attribution, bool silent,
                     const std::optional<std::filesystem::path>& icon, bool transient);
    // False when the toast could not be handed to the service.
    bool show_with_actions(const ActionToast& toast, ActionCallback on_action);
    // Withdraws the incoming-call toast, if one is shown.
    void hide_call_toast();
    std::size_t kept_count();
    // Never blocks: none until the service was connected.
    ReplyOffer reply_offer() const { return offer_.load(); }

private:
    struct Kept {
        std::uint32_t id = 0;
        std::string reply_arguments;  // "r:<key>", empty without a reply box
        std::string open_arguments;   // "o:<key>", what the toast's own click does
        ActionCallback on_action;
    };
    struct Plain {
        std::string title, text, attribution;
        bool silent = false;
        std::optional<std::filesystem::path> icon;
        bool transient = false;
    };
    void run_connector();
    void run_bus(bool opened);
    void dropped();
    // Opens the bus and keeps it; none once this object is going.
    platform::NotifierBus* open_bus();
    // A later connection without an answer keeps the notifier in place.
    void connected(std::shared_ptr<platform::Notifier> notifier);
    void owner_changed(bool came);
    // None until connected, and without a service.
    std::shared_ptr<platform::Notifier> notifier();
    void show_plain(platform::Notifier& notifier, const Plain& p) const;
    void shown(std::uint32_t id, Kept kept, std::optional<std::uint64_t> call);
    void on_event(const platform::ToastEvent& ev);
    platform::Toast base(const std::string& title, const std::string& body) const;

    OpenBus open_;
    std::mutex mu_;
    std::condition_variable connected_cv_;
    bool started_ = false;
    bool done_ = false;
    bool stopping_ = false;
    std::condition_variable stop_cv_;
    std::unique_ptr<platform::NotifierBus> bus_;    // under mu_; used on the connector
    std::shared_ptr<platform::Notifier> notifier_;  // under mu_
    std::deque<Plain> waiting_;                       // toasts before the connection
    std::thread connector_;
    std::atomic<ReplyOffer> offer_{ReplyOffer::none};
    std::mutex kept_mu_;
    std::deque<Kept> kept_;  // oldest first
    std::mutex call_mu_;
    std::optional<std::uint32_t> call_;
    // Moves on with every call toast and every withdrawal, so that a call
    // toast the service confirms late is not kept once it is outdated.
    std::uint64_t call_generation_ = 0;
};

// The thread of the toasts' bus connection; its failure lasts until the bus
// is back.
inline constexpr std::string_view toast_bus_thread_name = "torvi-toast-bus";

// The process's toasts.
Toasts& toasts();
// The program's own icon as PNG bytes; written once to "torvi_toast.png"
// in the local data folder on the first toast. Set before any toast.
void set_program_icon(std::vector<unsigned char> png);

// Connects the process's toasts to the notification service, off the
// calling thread; at the program's start.
void register_toast_app();
// A toast without actions; the attribution, when given, is its last line.
// Never blocks on the service and never fails visibly.
void build_toast(const std::string& title, const std::string& text, const std::string& attribution = {},
                 bool silent = false, const std::optional<std::filesystem::path>& icon = {}, bool transient = false);
bool show_with_actions(const ActionToast& toast, ActionCallback on_action);
void hide_call_toast();
ReplyOffer reply_offer();

}  // namespace torvi::notify
