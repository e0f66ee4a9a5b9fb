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

// "file:///a%20b" → "/a b"; none for other schemes.
std::optional<std::filesystem::path> path_of_uri(const std::string& uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) return std::nullopt;
    std::string out;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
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
                if (response == 0)
                    if (auto it = results.find("uri"); it != results.end()) file = path_of_uri(it->second.get<std::string>());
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
