#include "platform/display_session.hpp"

#include <cstdlib>
#include <string_view>

namespace torvi::platform {

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

bool wayland_session() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (type && std::string_view(type) == "wayland") || set("WAYLAND_DISPLAY");
}

std::optional<std::string> chosen_qt_platform() {
    if (set("QT_QPA_PLATFORM") || !wayland_session() || !set("DISPLAY")) return std::nullopt;
    return "xcb;wayland";
}

}  // namespace torvi::platform
