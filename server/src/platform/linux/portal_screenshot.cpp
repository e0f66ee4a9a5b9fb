#include "platform/linux/portal_request.hpp"
#include "platform/display_session.hpp"
#include "platform/folders.hpp"
#include "platform/screen.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>

namespace torvi::platform {

namespace {

using Answer = std::expected<std::filesystem::path, ScreenFailure>;

// Response 1 is the user's cancel, 2 a refusal or any other end. KDE's
// portal shows no dialog here, and answers 1 when it has no Pictures folder
// to save into.
Answer answer_of(std::uint32_t response, const std::map<std::string, sdbus::Variant>& results) {
    if (response == 1 && kde_session()) {
        const auto pictures = known_folder(KnownFolder::Pictures);
        std::error_code ec;
        if (pictures && !std::filesystem::is_directory(*pictures, ec)) return std::unexpected(ScreenFailure::NoPicturesFolder);
    }
    if (response != 0) return std::unexpected(ScreenFailure::NoAccess);
    // The answer comes from another program: a "uri" of another type is none.
    const auto it = results.find("uri");
    if (it == results.end() || !it->second.containsValueOfType<std::string>())
        return std::unexpected(ScreenFailure::NoPicture);
    auto file = path_of_uri(it->second.get<std::string>());
    if (!file) return std::unexpected(ScreenFailure::NoPicture);
    return *file;
}

// The answer, or once the wait gave up, the file nobody will read.
struct Pending {
    std::mutex mu;
    bool gave_up = false;
    std::promise<Answer> answer;
    std::function<void(const std::filesystem::path&)> late;
};

}  // namespace

std::expected<std::filesystem::path, ScreenFailure> portal_screenshot(
    std::chrono::milliseconds wait, const std::function<void(const std::filesystem::path&)>& late) {
    try {
        auto bus = sdbus::createSessionBusConnection();
        const auto [token, handle] = new_portal_request(*bus);

        auto pending = std::make_shared<Pending>();
        pending->late = late;
        auto result = pending->answer.get_future();
        auto request = sdbus::createProxy(*bus, "org.freedesktop.portal.Desktop", handle);
        request->uponSignal("Response")
            .onInterface("org.freedesktop.portal.Request")
            .call([pending](std::uint32_t response, const std::map<std::string, sdbus::Variant>& results) {
                auto got = answer_of(response, results);
                std::unique_lock lk(pending->mu);
                if (!pending->gave_up) {
                    try {
                        pending->answer.set_value(std::move(got));
                    } catch (const std::future_error&) {
                    }
                    return;
                }
                lk.unlock();
                if (got && pending->late) pending->late(*got);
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
        bool answered = result.wait_for(wait) == std::future_status::ready;
        if (!answered) {
            std::lock_guard lk(pending->mu);
            pending->gave_up = true;
            answered = result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }
        bus->leaveEventLoop();
        if (answered) return result.get();
        // The dialog was left open: closing the request ends it, and no answer
        // comes after; one the portal sent before it is read here.
        try {
            request->callMethod("Close").onInterface("org.freedesktop.portal.Request");
        } catch (const std::exception&) {
        }
        while (bus->processPendingRequest()) {
        }
        return std::unexpected(ScreenFailure::NoAccess);
    } catch (const std::exception&) {
        return std::unexpected(ScreenFailure::NoAccess);  // no session bus, or no portal on it
    }
}

}  // namespace torvi::platform
