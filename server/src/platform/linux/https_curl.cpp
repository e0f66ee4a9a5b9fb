#include "platform/https.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace torvi::platform {

namespace {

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

}  // namespace

std::expected<HttpBody, std::string> http_get(const HttpRequest& req) {
    if (!scheme_is(req.url, "https") && !(req.allow_http && scheme_is(req.url, "http")))
        return std::unexpected(std::string("scheme not allowed"));
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::unexpected(std::string("curl_easy_init failed"));
    CURL* c = curl.get();
    Sink sink;
    sink.cap = req.max_bytes;
    char error[CURL_ERROR_SIZE] = {};
    const char* schemes = req.allow_http ? "http,https" : "https";
    curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.timeout.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_WRITE_ERROR && sink.body.cut) return std::move(sink.body);
    if (rc != CURLE_OK) return std::unexpected(std::string(*error ? error : curl_easy_strerror(rc)));
    return std::move(sink.body);
}

}  // namespace torvi::platform
