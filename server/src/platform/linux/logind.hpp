// One method call to logind on the system bus, with the system's error text.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <expected>
#include <string>

namespace torvi::platform::logind {

inline constexpr const char* session_path = "/org/freedesktop/login1/session/auto";
inline constexpr const char* manager_path = "/org/freedesktop/login1";

// A connection per call: these calls are rare.
template <class... Args>
std::expected<void, std::string> call(const std::string& path, const std::string& iface, const std::string& method,
                                      const Args&... args) {
    using namespace std::chrono_literals;
    try {
        auto bus = sdbus::createSystemBusConnection();
        auto proxy = sdbus::createProxy(*bus, "org.freedesktop.login1", path);
        auto msg = proxy->createMethodCall(iface, method);
        ((msg << args), ...);
        (void)proxy->callMethod(msg, 5s);
        return {};
    } catch (const sdbus::Error& e) {
        return std::unexpected(e.getMessage().empty() ? e.getName() : e.getMessage());
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

}  // namespace torvi::platform::logind
