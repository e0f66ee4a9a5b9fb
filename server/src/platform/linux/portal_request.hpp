// What the desktop portal's calls share: the request object their answer
// comes on, and the file addresses the answers carry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sdbus {
class IConnection;
}

namespace torvi::platform {

struct PortalRequestPath {
    std::string token;  // the call's "handle_token"
    std::string path;   // where a current portal answers
};

// A fresh token and the request path it gives on this connection.
PortalRequestPath new_portal_request(sdbus::IConnection& bus);

// "file:///a%20b" → "/a b"; none for other schemes or a broken escape.
std::optional<std::filesystem::path> path_of_uri(const std::string& uri);

}  // namespace torvi::platform
