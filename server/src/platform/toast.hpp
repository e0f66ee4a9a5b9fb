// Desktop notifications (toasts) through the session's notification service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvi::platform {

struct ToastButton {
    std::string action;  // what the service reports back when it is clicked
    std::string label;
};

// A box for typing a reply, with its send button.
struct ToastReply {
    std::string placeholder;
    std::string send_label;
};

struct Toast {
    std::string app_name = "Torvi";
    std::string title;  // plain text
    std::string body;   // markup where the service reads it (body_markup)
    std::optional<std::filesystem::path> icon;
    bool silent = false;
    bool urgent = false;     // an incoming call: stays until withdrawn, not in front of later toasts
    bool transient = false;  // not kept in the desktop's notification history
    std::vector<ToastButton> buttons;
    std::optional<ToastReply> reply;  // ignored where the service has no reply box
};

namespace toast_event {
struct Activated {
    std::uint32_t id = 0;
    std::string action;
    // What lets the window take the focus after the click, where the service
    // hands one over (version 1.2 of the notification protocol); empty where it does not.
    std::string activation_token;
};
struct Replied {
    std::uint32_t id = 0;
    std::string text;
};
struct Closed {
    std::uint32_t id = 0;
};
}  // namespace toast_event
using ToastEvent = std::variant<toast_event::Activated, toast_event::Replied, toast_event::Closed>;
using ToastEventHandler = std::function<void(const ToastEvent&)>;

// The action a service reports for a click on the toast itself.
inline constexpr const char* default_action = "default";
// The installed launcher's id, which the services match toasts to.
std::string_view desktop_entry_id();

// The action a service reports for a click on a reply box's own button.
inline constexpr const char* reply_action = "inline-reply";

class Notifier {
public:
    virtual ~Notifier() = default;
    // The service offers a reply box.
    virtual bool can_reply() const = 0;
    // The service reads markup in the body.
    virtual bool body_markup() const { return false; }
    // Hands the toast to the service without waiting; `shown` gets the
    // service's id for it, or none when it was refused.
    virtual void show(const Toast& toast, std::function<void(std::optional<std::uint32_t>)> shown) = 0;
    virtual void close(std::uint32_t id) = 0;
};

// The session's notification service, or none when no service answers.
// `on_event` runs on the service connection's own thread.
std::shared_ptr<Notifier> connect_notifier(ToastEventHandler on_event);

// One session bus connection for the toasts, whose handlers all run on the
// thread in run(), in the order the bus sent them: a toast's id comes before
// the end of the service that gave it.
class NotifierBus {
public:
    virtual ~NotifierBus() = default;
    // The service that has the name now, or the one the bus starts for it;
    // none when no service answers. On the thread in run(), or before it.
    virtual std::shared_ptr<Notifier> connect() = 0;
    // Runs the handlers until stop().
    virtual void run() = 0;
    // From any thread, also before run().
    virtual void stop() = 0;
};

// The service's events go to `on_event`; `owner_changed` gets false when the
// service in place leaves its name and true when one takes it, both on the
// thread in run(). None when the session bus cannot be reached.
std::unique_ptr<NotifierBus> open_notifier_bus(ToastEventHandler on_event, std::function<void(bool)> owner_changed);

}  // namespace torvi::platform
