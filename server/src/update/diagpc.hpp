// The PC diagnostics text that the user saves and sends to support.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvi::diagpc {

// What the text says of the phone session.
struct SessionFacts {
    std::string address;  // address:port
    std::optional<std::string> app_version;
    std::optional<std::string> phone_name;
    bool paired = false;
    bool streaming = false;
};

struct WebcamFacts {
    std::string text;
    bool on = false;
    bool in_use = false;
};

// A block of facts, then a line break, "--- log" and the newest log lines.
std::string pc_diagnostics_text(bool server_on, const std::optional<SessionFacts>& session, const WebcamFacts& webcam,
                                const std::optional<std::string>& offered_package);

}  // namespace torvi::diagpc

namespace torvi::diagpc {

// The number after `key` (written with its quotes and colon) in a JSON text,
// white space skipped; none when the key or a number is missing.
std::optional<double> json_number(std::string_view json, std::string_view key);

}  // namespace torvi::diagpc
