#include "platform/session.hpp"

#include "platform/sound.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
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
    // The last answer: the core, the deck and every remote-input record ask,
    // and the lock does not change that fast.
    std::optional<std::pair<bool, std::chrono::steady_clock::time_point>> cached;
};

constexpr auto cache_life = std::chrono::milliseconds(500);

// Until when a failed bus is left alone, in steady-clock ticks; 0: ask it.
std::atomic<std::chrono::steady_clock::rep> bus_down_until{0};

Logind& logind() {
    static Logind l;
    return l;
}

bool ask_logind(Logind& l, std::chrono::steady_clock::time_point now) {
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
        bus_down_until.store(0);
        return v.get<bool>();
    } catch (const std::exception&) {
        l.session.reset();
        l.bus.reset();
        l.retry_at = now + 30s;
        bus_down_until.store(l.retry_at.time_since_epoch().count());
        return false;
    }
}
}  // namespace

// logind's LockedHint of the caller's session; a machine without logind (or
// a process outside any session) counts as unlocked. A failed bus is tried
// again only every 30 s, so the core's once-a-second check stays cheap.
bool session_locked() {
    auto& l = logind();
    std::lock_guard lk(l.mu);
    const auto now = std::chrono::steady_clock::now();
    if (l.cached && now - l.cached->second < cache_life) return l.cached->first;
    const bool locked = ask_logind(l, now);
    l.cached = {locked, now};
    return locked;
}

bool session_locked_cached() {
    static std::atomic<bool> last{false};
    static std::atomic<bool> asking{false};
    static std::atomic<std::chrono::steady_clock::rep> asked_at{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const auto life = std::chrono::duration_cast<std::chrono::steady_clock::duration>(cache_life).count();
    // Before a failed bus's retry there is nothing to ask: no thread each
    // second to learn it.
    if (now < bus_down_until.load()) return last.load();
    if (now - asked_at.load() >= life && !asking.exchange(true)) {
        asked_at.store(now);
        try {
            std::thread([] {
                last.store(session_locked());
                asking.store(false);
            }).detach();
        } catch (const std::system_error&) {
            asking.store(false);
        }
    }
    return last.load();
}

namespace detail {
void reset_session_bus() {
    auto& l = logind();
    std::lock_guard lk(l.mu);
    l.session.reset();
    l.bus.reset();
    l.retry_at = {};
    bus_down_until.store(0);
    l.cached.reset();
}
}  // namespace detail

std::optional<std::string> default_output_device_name() { return sound_facts().default_sink; }

}  // namespace torvi::platform
