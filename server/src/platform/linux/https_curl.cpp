#include "platform/https.hpp"

#include "platform/linux/library.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace torvi::platform {

namespace {

constexpr long connect_timeout_ms = 10'000;
constexpr long stall_seconds = 30;
constexpr long max_redirects = 10;

// libcurl and the many libraries under it are loaded at the first request,
// not at start.
struct Curl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// Its functions; filled in only once curl_ready() has said so.
const Curl& api() {
    static Library lib("libcurl.so.4");
    static const Curl c = [] {
        Curl c;
        if (!lib.open()) return c;
        c.global_init = TORVI_LIBRARY_FN(lib, curl_global_init);
        c.easy_init = TORVI_LIBRARY_FN(lib, curl_easy_init);
        c.easy_cleanup = TORVI_LIBRARY_FN(lib, curl_easy_cleanup);
        c.easy_setopt = TORVI_LIBRARY_FN(lib, curl_easy_setopt);
        c.easy_perform = TORVI_LIBRARY_FN(lib, curl_easy_perform);
        c.easy_getinfo = TORVI_LIBRARY_FN(lib, curl_easy_getinfo);
        c.easy_strerror = TORVI_LIBRARY_FN(lib, curl_easy_strerror);
        c.slist_append = TORVI_LIBRARY_FN(lib, curl_slist_append);
        c.slist_free_all = TORVI_LIBRARY_FN(lib, curl_slist_free_all);
        return c;
    }();
    return c;
}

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
    api().easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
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
    static const bool ready = [] {
        const Curl& c = api();
        const bool all = c.global_init && c.easy_init && c.easy_cleanup && c.easy_setopt && c.easy_perform &&
                         c.easy_getinfo && c.easy_strerror && c.slist_append && c.slist_free_all;
        return all && c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return ready;
}

struct Sink {
    HttpBody body;
    std::size_t cap = 0;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* ud) {
    auto* s = static_cast<Sink*>(ud);
    const std::size_t n = size * count;
    const std::size_t room = s->cap - s->body.bytes.size();
    if (n > room) {
        s->body.bytes.insert(s->body.bytes.end(), data, data + room);
        s->body.cut = true;
        return 0;  // ends the transfer
    }
    s->body.bytes.insert(s->body.bytes.end(), data, data + n);
    return n;
}

bool scheme_is(const std::string& url, const char* scheme) {
    const std::size_t n = std::char_traits<char>::length(scheme);
    if (url.size() < n + 3) return false;
    for (std::size_t i = 0; i < n; ++i)
        if ((url[i] | 0x20) != scheme[i]) return false;
    return url.compare(n, 3, "://") == 0;
}

struct CurlFree {
    void operator()(CURL* c) const { api().easy_cleanup(c); }
};
struct ListFree {
    void operator()(curl_slist* l) const { api().slist_free_all(l); }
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
    std::unique_ptr<CURL, CurlFree> curl(api().easy_init());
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
        connect_to.reset(api().slist_append(connect_to.release(), entry.c_str()));
    }

    bool ok = api().easy_setopt(c, CURLOPT_URL, full.c_str()) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_PORT, 443L) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_MAXREDIRS, max_redirects) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall_seconds) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str()) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
              api().easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
    if (ok && !test_.ca_file.empty()) ok = api().easy_setopt(c, CURLOPT_CAINFO, test_.ca_file.c_str()) == CURLE_OK;
    if (ok && connect_to) ok = api().easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get()) == CURLE_OK;
    if (!ok) return std::unexpected(HttpsError{HttpsFailure::Unavailable, host, 0});

    const CURLcode r = api().easy_perform(c);
    long status = 0;
    api().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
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

std::expected<HttpBody, std::string> http_get(const HttpRequest& req) {
    if (!scheme_is(req.url, "https") && !(req.allow_http && scheme_is(req.url, "http")))
        return std::unexpected(std::string("scheme not allowed"));
    if (!curl_ready()) return std::unexpected(std::string("curl_global_init failed"));
    std::unique_ptr<CURL, CurlFree> curl(api().easy_init());
    if (!curl) return std::unexpected(std::string("curl_easy_init failed"));
    CURL* c = curl.get();
    Sink sink;
    sink.cap = req.max_bytes;
    char error[CURL_ERROR_SIZE] = {};
    const char* schemes = req.allow_http ? "http,https" : "https";
    api().easy_setopt(c, CURLOPT_URL, req.url.c_str());
    api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
    api().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api().easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    api().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    api().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
    api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api().easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    api().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    api().easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    api().easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = api().easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && sink.body.cut) return std::move(sink.body);
    if (rc != CURLE_OK) return std::unexpected(std::string(*error ? error : api().easy_strerror(rc)));
    return std::move(sink.body);
}

}  // namespace torvi::platform
