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

// The desktop may ask the user once whether programs may take screenshots.
constexpr auto answer_wait = std::chrono::minutes(2);

using Answer = std::expected<std::filesystem::path, ScreenFailure>;

// Response 1 is the user's cancel, 2 a refusal or any other end.
Answer answer_of(std::uint32_t response, const std::map<std::string, sdbus::Variant>& results) {
    if (response != 0) return std::unexpected(ScreenFailure::NoAccess);
    // The answer comes from another program: a "uri" of another type is none.
    const auto it = results.find("uri");
    if (it == results.end() || !it->second.containsValueOfType<std::string>())
        return std::unexpected(ScreenFailure::NoPicture);
    auto file = path_of_uri(it->second.get<std::string>());
    if (!file) return std::unexpected(ScreenFailure::NoPicture);
    return *file;
}

}  // namespace

std::expected<std::filesystem::path, ScreenFailure> portal_screenshot() {
    try {
        auto bus = sdbus::createSessionBusConnection();
        const auto [token, handle] = new_portal_request(*bus);

        auto answer = std::make_shared<std::promise<Answer>>();
        auto result = answer->get_future();
        auto request = sdbus::createProxy(*bus, "org.freedesktop.portal.Desktop", handle);
        request->uponSignal("Response")
            .onInterface("org.freedesktop.portal.Request")
            .call([answer](std::uint32_t response, const std::map<std::string, sdbus::Variant>& results) {
                try {
                    answer->set_value(answer_of(response, results));
                } catch (const std::future_error&) {
                }
            });
        request->finishRegistration();
        bus->enterEventLoopAsync();

        // Not interactive: the interactive form shows two dialogs on every request.
        auto portal = sdbus::createProxy(*bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop");
        std::map<std::string, sdbus::Variant> options{{"handle_token", sdbus::Variant(token)},
                                                      {"interactive", sdbus::Variant(false)}};
        sdbus::ObjectPath got;
        portal->callMethod("Screenshot")
            .onInterface("org.freedesktop.portal.Screenshot")
            .withArguments(std::string(), options)
            .storeResultsTo(got);
        Answer file = std::unexpected(ScreenFailure::NoAccess);  // no answer: the dialog was left open
        if (result.wait_for(answer_wait) == std::future_status::ready) file = result.get();
        bus->leaveEventLoop();
        return file;
    } catch (const std::exception&) {
        return std::unexpected(ScreenFailure::NoAccess);  // no session bus, or no portal on it
    }
}

}  // namespace torvi::platform
