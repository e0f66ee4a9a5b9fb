#include "platform/session.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace torvi::platform {

std::optional<std::string> host_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return std::nullopt;
    return std::string(buf);
}

namespace {

using namespace std::chrono_literals;

struct Logind {
    std::mutex mu;
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IProxy> session;
    std::chrono::steady_clock::time_point retry_at{};
};

Logind& logind() {
    static Logind l;
    return l;
}

}  // namespace

// logind's LockedHint of the caller's session; a machine without logind (or
// a process outside any session) counts as unlocked. A failed bus is tried
// again only every 30 s, so the core's once-a-second check stays cheap.
bool session_locked() {
    auto& l = logind();
    std::lock_guard lk(l.mu);
    const auto now = std::chrono::steady_clock::now();
    try {
        if (!l.session) {
            if (now < l.retry_at) return false;
            l.bus = sdbus::createSystemBusConnection();
            l.session = sdbus::createProxy(*l.bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto");
        }
        sdbus::Variant v;
        l.session->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(300ms)
            .withArguments(std::string("org.freedesktop.login1.Session"), std::string("LockedHint"))
            .storeResultsTo(v);
        return v.get<bool>();
    } catch (const std::exception&) {
        l.session.reset();
        l.bus.reset();
        l.retry_at = now + 30s;
        return false;
    }
}

namespace detail {
void reset_session_bus() {
    auto& l = logind();
    std::lock_guard lk(l.mu);
    l.session.reset();
    l.bus.reset();
    l.retry_at = {};
}
}  // namespace detail

// No sound server client yet: no device name, so the capture watch never
// sees a change of device.
std::optional<std::string> default_output_device_name() { return std::nullopt; }

}  // namespace torvi::platform
