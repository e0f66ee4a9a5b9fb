#include "platform/toast.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include <utility>
#include <system_error>
#include <vector>

namespace torvi::platform {

std::string_view desktop_entry_id() { return TORVI_APP_ID; }

namespace {

using namespace std::chrono_literals;

const std::string service_name = "org.freedesktop.Notifications";
const std::string object_path = "/org/freedesktop/Notifications";
const std::string iface = "org.freedesktop.Notifications";
// The launcher's id as installed.
constexpr const char* desktop_entry = TORVI_APP_ID;

// The service matches the desktop entry to the program's name and settings.
bool desktop_entry_installed() {
    std::vector<std::filesystem::path> dirs;
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d)
        dirs.emplace_back(d);
    else if (const char* h = std::getenv("HOME"); h && *h)
        dirs.emplace_back(std::filesystem::path(h) / ".local" / "share");
    const char* sys = std::getenv("XDG_DATA_DIRS");
    std::istringstream list(sys && *sys ? sys : "/usr/local/share:/usr/share");
    for (std::string part; std::getline(list, part, ':');)
        if (!part.empty()) dirs.emplace_back(part);
    std::error_code ec;
    return std::any_of(dirs.begin(), dirs.end(), [&](const auto& d) {
        return std::filesystem::is_regular_file(d / "applications" / (std::string(desktop_entry) + ".desktop"), ec);
    });
}

// dunst lists every action by its label in its menu; xfce4-notifyd draws a
// labelled default action as a button of its own. xfce4-notifyd names
// itself "Xfce Notify Daemon".
bool labels_default_action(sdbus::IProxy& proxy) {
    std::string name, vendor, version, protocol_version;
    try {
        proxy.callMethod("GetServerInformation").onInterface(iface).withTimeout(3s).storeResultsTo(name, vendor, version, protocol_version);
    } catch (const sdbus::Error&) {
    }
    return name != "Xfce Notify Daemon" && name != "xfce4-notifyd";
}

// The service's capabilities, read again for each service that takes the
// name: another one may offer a reply box where the last did not.
class DbusNotifier final : public Notifier {
public:
    // `own_loop`: the connection's handlers run on a thread of the notifier's
    // own, which it ends.
    DbusNotifier(std::shared_ptr<sdbus::IConnection> bus, const ToastEventHandler& on_event, bool own_loop)
        : bus_(std::move(bus)), proxy_(sdbus::createProxy(*bus_, service_name, object_path)), own_loop_(own_loop) {
        if (on_event) {
            // The token comes just before the click it belongs to, on this same thread.
            proxy_->uponSignal("ActivationToken").onInterface(iface).call([this](std::uint32_t id, std::string t) {
                tokens_.emplace_back(id, std::move(t));
                if (tokens_.size() > 16) tokens_.pop_front();
            });
            proxy_->uponSignal("ActionInvoked").onInterface(iface).call([this, on_event](std::uint32_t id, std::string a) {
                on_event(toast_event::Activated{id, std::move(a), take_token(id)});
            });
            proxy_->uponSignal("NotificationReplied").onInterface(iface).call([on_event](std::uint32_t id, std::string t) {
                on_event(toast_event::Replied{id, std::move(t)});
            });
            proxy_->uponSignal("NotificationClosed").onInterface(iface).call([on_event](std::uint32_t id, std::uint32_t) {
                on_event(toast_event::Closed{id});
            });
        }
        proxy_->finishRegistration();
    }
    ~DbusNotifier() override {
        try {
            if (own_loop_) bus_->leaveEventLoop();
        } catch (const std::exception&) {
        }
        proxy_.reset();
    }
    DbusNotifier(const DbusNotifier&) = delete;
    DbusNotifier& operator=(const DbusNotifier&) = delete;

    // False when no service answers.
    bool read_capabilities() {
        try {
            std::vector<std::string> caps;
            proxy_->callMethod("GetCapabilities").onInterface(iface).withTimeout(3s).storeResultsTo(caps);
            reply_ = std::find(caps.begin(), caps.end(), "inline-reply") != caps.end();
            markup_ = std::find(caps.begin(), caps.end(), "body-markup") != caps.end();
            entry_ = desktop_entry_installed();
            default_label_ = labels_default_action(*proxy_);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool can_reply() const override { return reply_; }
    bool body_markup() const override { return markup_; }

    void show(const Toast& t, std::function<void(std::optional<std::uint32_t>)> shown) override {
        std::vector<std::string> actions;
        for (const auto& b : t.buttons) {
            actions.push_back(b.action);
            actions.push_back(b.action == default_action && !default_label_ ? std::string() : b.label);
        }
        std::map<std::string, sdbus::Variant> hints;
        if (t.silent) hints.emplace("suppress-sound", sdbus::Variant(true));
        // Critical urgency would keep GNOME's banner on screen until dismissed,
        // and every later toast waits behind it: normal urgency with no time-out
        // keeps a call's toast up where the service honours time-outs and in
        // GNOME's list, until it is withdrawn.
        if (t.urgent) hints.emplace("urgency", sdbus::Variant(std::uint8_t{1}));
        if (t.transient) hints.emplace("transient", sdbus::Variant(true));
        if (entry_) hints.emplace("desktop-entry", sdbus::Variant(std::string(desktop_entry)));
        if (t.reply && reply_) {
            actions.push_back(reply_action);
            actions.push_back(t.reply->send_label);
            hints.emplace("x-kde-reply-placeholder-text", sdbus::Variant(t.reply->placeholder));
            hints.emplace("x-kde-reply-submit-button-text", sdbus::Variant(t.reply->send_label));
        }
        const std::string icon = t.icon ? t.icon->string() : std::string();
        try {
            (void)proxy_->callMethodAsync("Notify")
                .onInterface(iface)
                .withTimeout(10s)
                .withArguments(t.app_name, std::uint32_t{0}, icon, t.title, t.body, actions, hints,
                               std::int32_t{t.urgent ? 0 : -1})
                .uponReplyInvoke([shown = std::move(shown)](const sdbus::Error* e, std::uint32_t id) {
                    if (shown) shown(e ? std::nullopt : std::optional(id));
                });
        } catch (const std::exception&) {
            if (shown) shown(std::nullopt);
        }
    }

    void close(std::uint32_t id) override {
        try {
            (void)proxy_->callMethodAsync("CloseNotification")
                .onInterface(iface)
                .withTimeout(10s)
                .withArguments(id)
                .uponReplyInvoke([](const sdbus::Error*) {});
        } catch (const std::exception&) {
        }
    }

private:
    std::string take_token(std::uint32_t id) {
        std::string token;
        for (auto it = tokens_.begin(); it != tokens_.end(); ++it)
            if (it->first == id) {
                token = std::move(it->second);
                tokens_.erase(it);
                break;
            }
        return token;
    }

    std::shared_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    bool own_loop_ = false;
    std::deque<std::pair<std::uint32_t, std::string>> tokens_;  // on the connection's thread only
    std::atomic<bool> reply_{false};
    std::atomic<bool> entry_{false};
    std::atomic<bool> markup_{false};
    std::atomic<bool> default_label_{true};
};

class DbusNotifierBus final : public NotifierBus {
public:
    DbusNotifierBus(std::shared_ptr<sdbus::IConnection> bus, const ToastEventHandler& on_event,
                    std::function<void(bool)> owner_changed)
        : bus_(std::move(bus)), notifier_(std::make_shared<DbusNotifier>(bus_, on_event, false)) {
        if (!owner_changed) return;
        owner_ = bus_->addMatch("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                    service_name + "'",
                                [changed = std::move(owner_changed)](sdbus::Message& m) {
                                    std::string name, from, to;
                                    m >> name >> from >> to;
                                    if (!from.empty()) changed(false);
                                    if (!to.empty()) changed(true);
                                });
    }
    ~DbusNotifierBus() override { owner_.reset(); }

    std::shared_ptr<Notifier> connect() override {
        if (!notifier_->read_capabilities()) return nullptr;
        return notifier_;
    }
    void run() override { bus_->enterEventLoop(); }
    void stop() override {
        try {
            bus_->leaveEventLoop();
        } catch (const std::exception&) {
        }
    }

private:
    std::shared_ptr<sdbus::IConnection> bus_;
    std::shared_ptr<DbusNotifier> notifier_;  // one proxy for every service under the name
    sdbus::Slot owner_;
};

}  // namespace

std::shared_ptr<Notifier> connect_notifier(ToastEventHandler on_event) {
    try {
        std::shared_ptr<sdbus::IConnection> bus = sdbus::createSessionBusConnection();
        auto n = std::make_shared<DbusNotifier>(bus, on_event, true);
        if (!n->read_capabilities()) return nullptr;
        // Started only now: the handlers are not registered from a second thread.
        bus->enterEventLoopAsync();
        return n;
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::unique_ptr<NotifierBus> open_notifier_bus(ToastEventHandler on_event, std::function<void(bool)> owner_changed) {
    try {
        return std::make_unique<DbusNotifierBus>(sdbus::createSessionBusConnection(), on_event, std::move(owner_changed));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace torvi::platform
