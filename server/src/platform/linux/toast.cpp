#include "platform/toast.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace torvi::platform {

namespace {

// Notification servers may read the body as markup.
std::string escape_markup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

bool show_toast(const Toast& t) {
    using namespace std::chrono_literals;
    try {
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
        std::map<std::string, sdbus::Variant> hints;
        if (t.silent) hints.emplace("suppress-sound", sdbus::Variant(true));
        std::uint32_t id = 0;
        proxy->callMethod("Notify")
            .onInterface("org.freedesktop.Notifications")
            .withTimeout(3s)
            .withArguments(t.app_name, std::uint32_t{0}, std::string(), t.title, escape_markup(t.body),
                           std::vector<std::string>{}, hints, std::int32_t{-1})
            .storeResultsTo(id);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace torvi::platform
