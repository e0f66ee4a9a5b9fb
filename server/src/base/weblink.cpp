#include "base/weblink.hpp"

#include "base/utf8.hpp"

#include <algorithm>

namespace torvi::weblink {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view host_part(std::string_view text) {
    const auto start = text.find("://");
    if (start == std::string_view::npos) return text;
    std::string_view rest = text.substr(start + 3);
    if (const auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
    return rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
}

std::optional<std::string> find_url(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    const std::size_t https = lower.find("https://");
    const std::size_t http = lower.find("http://");
    const std::size_t start = std::min(https, http);
    if (start == std::string::npos) return std::nullopt;

    std::size_t end = start;
    while (end < text.size()) {
        const utf8::Decoded d = utf8::decode_one(text, end);
        const char32_t c = d.cp;
        if (d.valid && (utf8::is_control(c) || utf8::is_white_space(c) || c == '"' || c == '<' || c == '>'))
            break;
        end += d.len;
    }
    std::string_view cand = text.substr(start, end - start);
    constexpr std::string_view trailing = ".,;:!?)]}'";
    while (!cand.empty() && trailing.find(cand.back()) != std::string_view::npos) cand.remove_suffix(1);

    const std::size_t sep = cand.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view host = cand.substr(sep + 3);
    host = host.substr(0, host.find("://"));
    host = host.substr(0, host.find_first_of("/?#"));
    if (host.empty()) return std::nullopt;
    if (cand.size() > 2048) return std::nullopt;
    return std::string(cand);
}

}  // namespace torvi::weblink
