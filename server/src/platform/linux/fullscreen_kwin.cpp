#include "platform/linux/fullscreen_kwin.hpp"

#include "platform/display_session.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace torvi::platform::kwin {

namespace {

constexpr const char* kwin_name = "org.kde.KWin";
constexpr const char* own_path = "/org/torvi/FullscreenWatch";
constexpr const char* own_interface = "org.torvi.FullscreenWatch";
constexpr auto call_timeout = std::chrono::seconds(5);

enum class State { Unknown, Telling, Missing };

struct Shared {
    std::mutex mu;
    State state = State::Unknown;
    std::optional<std::uint32_t> front;
};

Shared& shared() {
    static Shared s;
    return s;
}

// False for a call that is no answer.
bool parse_front(const std::string& s, std::optional<std::uint32_t>& front) {
    front.reset();
    if (s.empty()) return true;
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
    if (ec != std::errc{} || end != s.data() + s.size()) return false;
    front = pid;
    return true;
}

class KWinWatch final : public FullscreenWatch {
public:
    KWinWatch(std::function<void()> changed, std::function<std::unique_ptr<FullscreenWatch>()> fallback)
        : changed_(std::move(changed)), fallback_(std::move(fallback)) {
        static std::atomic<unsigned> count{0};
        plugin_ = "torvi-fullscreen-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        thread_ = std::thread([this] {
            set_thread_name("torvi-screen-kwin");
            run_guarded("torvi-screen-kwin", [this] { run(); }, false);
        });
    }

    ~KWinWatch() override {
        {
            std::lock_guard lk(mu_);
            stopping_ = true;
            if (bus_) bus_->leaveEventLoop();
        }
        if (thread_.joinable()) thread_.join();
        std::lock_guard lk(mu_);
        fallen_back_.reset();
    }

private:
    void run() {
        try {
            {
                std::lock_guard lk(mu_);
                if (stopping_) return;
                bus_ = sdbus::createSessionBusConnection();
            }
            follow();
            if (!load(kwin_owner())) return fall_back();
            bus_->enterEventLoop();
        } catch (const sdbus::Error&) {
            return fall_back();
        }
        unload();
        {
            std::lock_guard lk(shared().mu);
            shared().state = State::Unknown;
            shared().front.reset();
        }
    }

    void follow() {
        object_ = sdbus::createObject(*bus_, own_path);
        object_->registerMethod("Front").onInterface(own_interface).implementedAs([this](const std::string& front) {
            const auto* m = object_->getCurrentlyProcessedMessage();
            // Only the compositor speaks for the windows.
            if (!m || owner_.empty() || m->getSender() != owner_) return;
            std::optional<std::uint32_t> answer;
            if (parse_front(front, answer)) tell(answer);
        });
        object_->finishRegistration();
        owner_slot_ = bus_->addMatch("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                                         std::string(kwin_name) + "'",
                                     [this](sdbus::Message& m) {
                                         std::string name, from, to;
                                         m >> name >> from >> to;
                                         if (!from.empty()) {
                                             owner_.clear();
                                             tell(std::nullopt);
                                         }
                                         // A KWin that comes back has no script of ours.
                                         if (!to.empty()) (void)load(to);
                                     });
    }

    std::string kwin_owner() {
        auto dbus = sdbus::createProxy(*bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        std::string owner;
        try {
            dbus->callMethod("GetNameOwner")
                .onInterface("org.freedesktop.DBus")
                .withTimeout(call_timeout)
                .withArguments(std::string(kwin_name))
                .storeResultsTo(owner);
        } catch (const sdbus::Error&) {
        }
        return owner;
    }

    bool load(const std::string& owner) {
        if (owner.empty()) return false;
        const auto folder = runtime_folder();
        if (!folder) return false;
        file_ = *folder / (plugin_ + ".js");
        {
            std::ofstream out(file_, std::ios::trunc);
            out << script_text(bus_->getUniqueName());
            if (!out.flush()) return false;
        }
        try {
            auto scripting = sdbus::createProxy(*bus_, kwin_name, "/Scripting");
            std::int32_t id = -1;
            scripting->callMethod("loadScript")
                .onInterface("org.kde.kwin.Scripting")
                .withTimeout(call_timeout)
                .withArguments(file_.string(), plugin_)
                .storeResultsTo(id);
            if (id < 0) return false;
            owner_ = owner;
            // KWin 6 names the script /Scripting/Script<id>, KWin 5 (5.27 too) /<id>.
            for (const auto& path : {"/Scripting/Script" + std::to_string(id), "/" + std::to_string(id)}) {
                try {
                    sdbus::createProxy(*bus_, kwin_name, path)
                        ->callMethod("run")
                        .onInterface("org.kde.kwin.Script")
                        .withTimeout(call_timeout);
                    std::lock_guard lk(shared().mu);
                    shared().state = State::Telling;
                    return true;
                } catch (const sdbus::Error& e) {
                    if (e.getName() != "org.freedesktop.DBus.Error.UnknownObject" &&
                        e.getName() != "org.freedesktop.DBus.Error.UnknownMethod")
                        throw;
                }
            }
        } catch (const sdbus::Error&) {
        }
        owner_.clear();
        return false;
    }

    void unload() {
        if (bus_ && !owner_.empty()) {
            try {
                bool done = false;
                sdbus::createProxy(*bus_, kwin_name, "/Scripting")
                    ->callMethod("unloadScript")
                    .onInterface("org.kde.kwin.Scripting")
                    .withTimeout(call_timeout)
                    .withArguments(plugin_)
                    .storeResultsTo(done);
            } catch (const sdbus::Error&) {
            }
        }
        std::error_code ec;
        if (!file_.empty()) std::filesystem::remove(file_, ec);
    }

    void tell(std::optional<std::uint32_t> front) {
        {
            std::lock_guard lk(shared().mu);
            if (shared().front == front) return;
            shared().front = front;
        }
        changed_();
    }

    void fall_back() {
        unload();
        {
            std::lock_guard lk(shared().mu);
            shared().state = State::Missing;
            shared().front.reset();
        }
        std::lock_guard lk(mu_);
        if (stopping_) return;
        fallen_back_ = fallback_();
        changed_();
    }

    std::function<void()> changed_;
    std::function<std::unique_ptr<FullscreenWatch>()> fallback_;
    std::string plugin_, owner_;  // owner_: KWin's unique name while our script runs
    std::filesystem::path file_;
    std::mutex mu_;
    bool stopping_ = false;
    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<sdbus::IObject> object_;
    sdbus::Slot owner_slot_;
    std::unique_ptr<FullscreenWatch> fallen_back_;
    std::thread thread_;
};

}  // namespace

// KWin 5 and 6 name the active window and its signal differently; the
// answer is one string: empty unless the front window is full screen, else
// its process (0 unknown), as a script's numbers may reach D-Bus as doubles.
std::string script_text(const std::string& service) {
    return R"(var front = null;
function tell() {
    callDBus(")" + service + R"(", ")" + own_path + R"(", ")" + own_interface + R"(", "Front",
             front && front.fullScreen ? String(front.pid || 0) : "");
}
function follow(c) {
    if (front) front.fullScreenChanged.disconnect(tell);
    front = c || null;
    if (front) front.fullScreenChanged.connect(tell);
    tell();
}
(workspace.windowActivated || workspace.clientActivated).connect(follow);
if (workspace.clientFullScreenSet)
    workspace.clientFullScreenSet.connect(function (c) { if (c === front) tell(); });
follow(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
)";
}

bool kde_wayland_session() { return wayland_session() && kde_session(); }

std::unique_ptr<FullscreenWatch> watch(std::function<void()> changed,
                                       std::function<std::unique_ptr<FullscreenWatch>()> fallback) {
    return std::make_unique<KWinWatch>(std::move(changed), std::move(fallback));
}

bool told(std::optional<std::uint32_t>& front) {
    std::lock_guard lk(shared().mu);
    if (shared().state != State::Telling) return false;
    front = shared().front;
    return true;
}

bool may_tell() {
    if (!kde_wayland_session()) return false;
    std::lock_guard lk(shared().mu);
    return shared().state != State::Missing;
}

}  // namespace torvi::platform::kwin
