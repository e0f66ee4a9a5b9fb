#include "platform/power.hpp"

#include "platform/linux/logind.hpp"
#include "platform/process.hpp"

namespace torvi::platform {

std::expected<void, std::string> lock_session() {
    return logind::call(logind::session_path, "org.freedesktop.login1.Session", "Lock");
}

std::expected<void, std::string> suspend() {
    // true: polkit may ask the user instead of refusing outright.
    return logind::call(logind::manager_path, "org.freedesktop.login1.Manager", "Suspend", true);
}

std::expected<void, std::string> power_off_soon(bool restart) {
    return spawn_detached("shutdown", {restart ? "-r" : "-h", "+1"});
}

std::expected<void, std::string> cancel_power_off() { return spawn_detached("shutdown", {"-c"}); }

}  // namespace torvi::platform
