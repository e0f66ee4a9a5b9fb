#include "platform/https.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace torvi::platform {

namespace {

constexpr long connect_timeout_ms = 10'000;
constexpr long stall_seconds = 30;
constexpr long max_redirects = 10;

struct Transfer {
    CURL* curl = nullptr;
    const ChunkHandler* on_chunk = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t total = 0;
    long refused_status = 0;  // an answer other than 200 that came with a body
    bool too_large = false;
    bool cancelled = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // Nothing but a 200 answer's body reaches the handler.
    if (status != 200) {
        t.refused_status = status;
        return 0;
    }
    if (n > t.limit - t.total) {
        t.too_large = true;
        return 0;
    }
    t.total += n;
    if (n > 0 && !(*t.on_chunk)(std::span(reinterpret_cast<const std::uint8_t*>(data), n))) {
        t.cancelled = true;
        return 0;
    }
    return n;
}

bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpsClient::HttpsClient(std::string user_agent, HttpsTestSetup test)
    : user_agent_(std::move(user_agent)), test_(std::move(test)) {}

std::expected<void, HttpsError> HttpsClient::get(std::string_view url, std::uint64_t limit,
                                                 const ChunkHandler& on_chunk) const {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return std::unexpected(HttpsError{HttpsFailure::NotHttps, {}, 0});
    const std::string_view rest = url.substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string host(rest.substr(0, slash));
    const std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

    if (!curl_ready()) return std::unexpected(HttpsError{HttpsFailure::Unavailable, host, 0});
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpsError{HttpsFailure::Unavailable, host, 0});
    CURL* c = curl.get();

    Transfer t;
    t.curl = c;
    t.on_chunk = &on_chunk;
    t.limit = limit;

    const std::string full = std::string(scheme) + host + path;
    std::unique_ptr<curl_slist, ListFree> connect_to;
    for (const auto& [name, target] : test_.connect_to) {
        const std::string entry = name + ":443:" + target;
        connect_to.reset(curl_slist_append(connect_to.release(), entry.c_str()));
    }

    bool ok = curl_easy_setopt(c, CURLOPT_URL, full.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PORT, 443L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_seconds) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str()) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
              curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    if (ok && !test_.ca_file.empty()) ok = curl_easy_setopt(c, CURLOPT_CAINFO, test_.ca_file.c_str()) == CURLE_OK;
    if (ok && connect_to) ok = curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get()) == CURLE_OK;
    if (!ok) return std::unexpected(HttpsError{HttpsFailure::Unavailable, host, 0});

    const CURLcode r = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (t.too_large) return std::unexpected(HttpsError{HttpsFailure::TooLarge, host, 0});
    if (t.cancelled) return std::unexpected(HttpsError{HttpsFailure::Cancelled, host, 0});
    if (t.refused_status != 0) return std::unexpected(HttpsError{HttpsFailure::Status, host, t.refused_status});
    switch (r) {
        case CURLE_OK:
            if (status != 200) return std::unexpected(HttpsError{HttpsFailure::Status, host, status});
            return {};
        case CURLE_UNSUPPORTED_PROTOCOL: return std::unexpected(HttpsError{HttpsFailure::NotHttps, host, 0});
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT: return std::unexpected(HttpsError{HttpsFailure::NoConnection, host, 0});
        case CURLE_WEIRD_SERVER_REPLY: return std::unexpected(HttpsError{HttpsFailure::InvalidResponse, host, 0});
        default: break;
    }
    // Once the answer's status has arrived, a failure breaks the body.
    if (status == 200) return std::unexpected(HttpsError{HttpsFailure::ReadFailed, host, static_cast<long>(r)});
    return std::unexpected(HttpsError{HttpsFailure::NoResponse, host, static_cast<long>(r)});
}

}  // namespace torvi::platform
