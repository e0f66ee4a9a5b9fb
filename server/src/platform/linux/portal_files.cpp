#include "platform/linux/portal_files.hpp"

#include "platform/linux/portal_request.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>

namespace torvi::platform {

std::optional<std::optional<std::vector<std::filesystem::path>>> portal_choose(const PortalRequest& r) {
    using Choice = std::optional<std::vector<std::filesystem::path>>;
    try {
        auto bus = sdbus::createSessionBusConnection();
        const auto [token, handle] = new_portal_request(*bus);

        // Listened to before the call, so the answer cannot come first.
        auto answer = std::make_shared<std::promise<Choice>>();
        auto result = answer->get_future();
        auto on_response = [answer](std::uint32_t response, const std::map<std::string, sdbus::Variant>& results) {
                Choice chosen;
                if (response == 0) {
                    std::vector<std::filesystem::path> files;
                    if (auto it = results.find("uris"); it != results.end()) {
                        try {
                            for (const auto& uri : it->second.get<std::vector<std::string>>())
                                if (auto p = path_of_uri(uri)) files.push_back(std::move(*p));
                        } catch (const sdbus::Error&) {
                        }
                    }
                    if (!files.empty()) chosen = std::move(files);
                }
                try {
                    answer->set_value(std::move(chosen));
                } catch (const std::future_error&) {
                }
            };
        auto listen = [&](const std::string& path) {
            auto proxy = sdbus::createProxy(*bus, "org.freedesktop.portal.Desktop", path);
            proxy->uponSignal("Response").onInterface("org.freedesktop.portal.Request").call(on_response);
            proxy->finishRegistration();
            return proxy;
        };
        auto request = listen(handle);
        bus->enterEventLoopAsync();

        std::map<std::string, sdbus::Variant> options{{"handle_token", sdbus::Variant(token)},
                                                      {"accept_label", sdbus::Variant(r.button)},
                                                      {"modal", sdbus::Variant(true)},
                                                      {"multiple", sdbus::Variant(r.multiple)},
                                                      {"directory", sdbus::Variant(r.folder)}};
        if (r.start) {
            const std::string s = r.start->string();
            std::vector<std::uint8_t> folder(s.begin(), s.end());
            folder.push_back(0);
            options.emplace("current_folder", sdbus::Variant(folder));
        }
        auto portal = sdbus::createProxy(*bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop");
        sdbus::ObjectPath got;
        portal->callMethod("OpenFile")
            .onInterface("org.freedesktop.portal.FileChooser")
            .withArguments(std::string(), r.title, options)
            .storeResultsTo(got);
        // Portals older than the handle token answer on a path of their own.
        std::unique_ptr<sdbus::IProxy> other;
        if (std::string(got) != handle) other = listen(got);
        // The user may take as long as they like; a portal that goes away
        // meanwhile counts as a cancel.
        auto dbus = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        while (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            bool owned = false;
            dbus->callMethod("NameHasOwner")
                .onInterface("org.freedesktop.DBus")
                .withArguments(std::string("org.freedesktop.portal.Desktop"))
                .storeResultsTo(owned);
            if (!owned) {
                bus->leaveEventLoop();
                return Choice{};
            }
        }
        Choice chosen = result.get();
        bus->leaveEventLoop();
        return chosen;
    } catch (const std::exception&) {
        // No session bus, no portal, or one without a file chooser.
        return std::nullopt;
    }
}

}  // namespace torvi::platform
