// The deck's key shortcuts and its OBS WebSocket requests.
#pragma once

#include "desktop/deck.hpp"

#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::deckcore {

// The first unknown key name (lower case); empty when the shortcut has no key.
struct ShortcutError {
    std::string unknown;
    bool operator==(const ShortcutError&) const = default;
};
// The virtual keys of a shortcut such as "ctrl+shift+esc", in the order written.
std::expected<std::vector<std::uint16_t>, ShortcutError> parse_shortcut(std::string_view text);
std::optional<std::uint16_t> key_of_name(std::string_view name);

// The OBS request type and its JSON data for a deck command such as
// "record:start"; none for an unknown command.
struct ObsRequest {
    std::string type;
    std::string data;
};
std::optional<ObsRequest> parse_obs_command(std::string_view command);

// The string value of "name":"…" in a JSON text, up to the next quote.
std::optional<std::string> json_field(std::string_view json, std::string_view name);

// OBS WebSocket protocol 5: base64(sha256(base64(sha256(password + salt)) + challenge)).
std::string obs_auth(std::string_view password, std::string_view salt, std::string_view challenge);

struct ObsTarget {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4455;
    std::chrono::milliseconds read_timeout{3000};
};

// The display text of a failure of the connection to OBS: its silence past
// the time-out and its going away are texts of their own.
std::string error_text(const boost::system::error_code& ec);

// One request to OBS on its own connection.
deck::DeckResult obs_request(std::string_view password, std::string_view command, const ObsTarget& target = {});

}  // namespace torvi::deckcore
