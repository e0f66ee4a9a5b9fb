#include "platform/linux/portal_request.hpp"

#include "platform/random.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>

namespace torvi::platform {

PortalRequestPath new_portal_request(sdbus::IConnection& bus) {
    std::string sender = bus.getUniqueName().substr(1);
    for (char& c : sender)
        if (c == '.') c = '_';
    std::uint8_t bytes[8] = {};
    (void)system_random(bytes);
    std::string token = "torvi";
    for (const auto b : bytes) token += "0123456789abcdef"[b & 0x0F];
    std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    return {std::move(token), std::move(path)};
}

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

}  // namespace torvi::platform
