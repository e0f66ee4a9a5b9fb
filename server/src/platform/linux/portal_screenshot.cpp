#include "platform/random.hpp"
#include "platform/screen.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>

namespace torvi::platform {

namespace {

constexpr auto kAnswerWait = std::chrono::minutes(2);  // the user confirms the capture

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "file:///a%20b" → "/a b"; none for other schemes or a broken escape.
std::optional<std::filesystem::path> path_of_uri(const std::string& uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) return std::nullopt;
    std::string out;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        if (uri[i] == '%') {
            if (i + 2 >= uri.size()) return std::nullopt;
            const int hi = hex_digit(uri[i + 1]), lo = hex_digit(uri[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return std::filesystem::path(out);
}

}  // namespace

std::optional<std::filesystem::path> portal_screenshot() {
    try {
        auto bus = sdbus::createSessionBusConnection();
        std::string sender = bus->getUniqueName().substr(1);
        for (char& c : sender)
            if (c == '.') c = '_';
        std::uint8_t bytes[8] = {};
        (void)system_random(bytes);
        std::string token = "torvi";
        for (const auto b : bytes) token += "0123456789abcdef"[b & 0x0F];
        const std::string handle = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

        auto answer = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
        auto result = answer->get_future();
        auto request = sdbus::createProxy(*bus, "org.freedesktop.portal.Desktop", handle);
        request->uponSignal("Response")
            .onInterface("org.freedesktop.portal.Request")
            .call([answer](std::uint32_t response, const std::map<std::string, sdbus::Variant>& results) {
                std::optional<std::filesystem::path> file;
                // The answer comes from another program: a "uri" of another type is none.
                if (response == 0)
                    if (auto it = results.find("uri");
                        it != results.end() && it->second.containsValueOfType<std::string>())
                        file = path_of_uri(it->second.get<std::string>());
                try {
                    answer->set_value(file);
                } catch (const std::future_error&) {
                }
            });
        request->finishRegistration();
        bus->enterEventLoopAsync();

        auto portal = sdbus::createProxy(*bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop");
        std::map<std::string, sdbus::Variant> options{{"handle_token", sdbus::Variant(token)},
                                                      {"interactive", sdbus::Variant(true)}};
        sdbus::ObjectPath got;
        portal->callMethod("Screenshot")
            .onInterface("org.freedesktop.portal.Screenshot")
            .withArguments(std::string(), options)
            .storeResultsTo(got);
        std::optional<std::filesystem::path> file;
        if (result.wait_for(kAnswerWait) == std::future_status::ready) file = result.get();
        bus->leaveEventLoop();
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace torvi::platform
