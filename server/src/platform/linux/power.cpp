#include "platform/power.hpp"

#include "platform/linux/logind.hpp"

#include <chrono>
#include <cstdint>

namespace torvi::platform {

std::expected<void, std::string> lock_session() {
    return logind::call(logind::session_path, "org.freedesktop.login1.Session", "Lock");
}

std::expected<void, std::string> suspend() {
    // true: polkit may ask the user instead of refusing outright.
    return logind::call(logind::manager_path, "org.freedesktop.login1.Manager", "Suspend", true);
}

// Through logind, as the shutdown program itself does: that program lives in
// /usr/sbin, which a user's PATH lacks.
std::expected<void, std::string> power_off_soon(bool restart) {
    using namespace std::chrono;
    const auto at = duration_cast<microseconds>(system_clock::now().time_since_epoch() + minutes(1)).count();
    return logind::call(logind::manager_path, "org.freedesktop.login1.Manager", "ScheduleShutdown",
                        std::string(restart ? "reboot" : "poweroff"), static_cast<std::uint64_t>(at));
}

std::expected<void, std::string> cancel_power_off() {
    return logind::call(logind::manager_path, "org.freedesktop.login1.Manager", "CancelScheduledShutdown");
}

}  // namespace torvi::platform
