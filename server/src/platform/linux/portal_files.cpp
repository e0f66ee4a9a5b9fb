#include "platform/linux/portal_files.hpp"

#include "platform/random.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>

namespace torvi::platform {

namespace {

// "file:///a%20b" → "/a b"; none for other schemes or a broken escape.
std::optional<std::filesystem::path> path_of_uri(const std::string& uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        if (uri[i] != '%') {
            out += uri[i];
            continue;
        }
        if (i + 2 >= uri.size() || hex(uri[i + 1]) < 0 || hex(uri[i + 2]) < 0) return std::nullopt;
        out += static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
        i += 2;
    }
    return std::filesystem::path(out);
}

}  // namespace

std::optional<std::optional<std::vector<std::filesystem::path>>> portal_choose(const PortalRequest& r) {
    using Choice = std::optional<std::vector<std::filesystem::path>>;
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
