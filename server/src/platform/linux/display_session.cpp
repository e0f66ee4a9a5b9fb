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

bool kde_session() {
    std::string_view desktops = std::getenv("XDG_CURRENT_DESKTOP") ? std::getenv("XDG_CURRENT_DESKTOP") : "";
    while (!desktops.empty()) {
        const auto colon = desktops.find(':');
        if (desktops.substr(0, colon) == "KDE") return true;
        desktops.remove_prefix(colon == std::string_view::npos ? desktops.size() : colon + 1);
    }
    return false;
}

std::optional<std::string> chosen_qt_platform() {
    if (set("QT_QPA_PLATFORM") || !wayland_session() || !set("DISPLAY")) return std::nullopt;
    return "xcb;wayland";
}

}  // namespace torvi::platform
