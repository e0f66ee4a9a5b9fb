// One HTTPS GET at a time, with the certificate always verified against the
// system's CA store and never below TLS 1.2.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvi::platform {

enum class HttpsFailure {
    NotHttps,         // the address, or a redirect, is not https://
    Unavailable,      // the client library could not be set up
    NoConnection,     // the host could not be reached
    NoResponse,       // sending, TLS or receiving the answer failed; `code` says why
    InvalidResponse,  // no status line
    Status,           // an answer other than 200; `code` is the status
    ReadFailed,       // the body broke off
    TooLarge,         // more than the limit arrived
    Cancelled,        // the chunk handler asked to stop
};

struct HttpsError {
    HttpsFailure kind = HttpsFailure::NoResponse;
    std::string host;
    long code = 0;
};

// Returns false to stop the transfer.
using ChunkHandler = std::function<bool(std::span<const std::uint8_t> chunk)>;

struct HttpsTestSetup {
    std::string ca_file;  // trusted instead of the system's store
    // host → "address:port" to connect to, the name still verified.
    std::vector<std::pair<std::string, std::string>> connect_to;
};

class HttpsClient {
public:
    // The test setup exists only for tests; no setting reaches it.
    explicit HttpsClient(std::string user_agent, HttpsTestSetup test = {});

    // Every chunk of a 200 answer's body, in order; a body of exactly
    // `limit` bytes is accepted. Redirects are followed to https:// only, at
    // most 10. The proxy comes from https_proxy / no_proxy. Connecting may
    // take 10 s and the answer may stall 30 s at most.
    std::expected<void, HttpsError> get(std::string_view url, std::uint64_t limit,
                                        const ChunkHandler& on_chunk) const;

private:
    std::string user_agent_;
    HttpsTestSetup test_;
};

}  // namespace torvi::platform
