// Fetching a document over HTTPS (or plain HTTP where the caller allows it),
// with the server's certificate always verified.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace torvi::platform {

struct HttpRequest {
    std::string url;
    // Plain http:// is refused unless allowed; no other scheme is ever
    // fetched, redirects included.
    bool allow_http = false;
    std::chrono::milliseconds timeout{10'000};  // for the whole transfer
    std::size_t max_bytes = 1 << 20;
};

struct HttpBody {
    std::vector<std::uint8_t> bytes;
    bool cut = false;  // the document was longer than max_bytes: only its start is here
};

// Redirects are followed within the allowed schemes. An HTTP error status is
// a failure. The error is a short English text for the log.
std::expected<HttpBody, std::string> http_get(const HttpRequest& request);

}  // namespace torvi::platform
