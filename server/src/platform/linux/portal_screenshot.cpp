#include "platform/linux/portal_request.hpp"
#include "platform/screen.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>

namespace torvi::platform {

namespace {

constexpr auto answer_wait = std::chrono::minutes(2);  // the user confirms the capture

}  // namespace

std::optional<std::filesystem::path> portal_screenshot() {
    try {
        auto bus = sdbus::createSessionBusConnection();
        const auto [token, handle] = new_portal_request(*bus);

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
        if (result.wait_for(answer_wait) == std::future_status::ready) file = result.get();
        bus->leaveEventLoop();
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace torvi::platform
