#include "link/linkcore.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <array>

namespace torvi::linkcore {

namespace {

using utf8::Decoded;

using utf8::decode_one;

std::string_view as_text(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

using utf8::is_white_space;

// Start of the last character of a valid UTF-8 text (s non-empty).
std::size_t last_char_start(std::string_view s) {
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

template <class Pred>
std::string_view trim(std::string_view s, Pred drop) {
    while (!s.empty()) {
        const Decoded d = decode_one(s, 0);
        if (!drop(d.cp)) break;
        s.remove_prefix(d.len);
    }
    while (!s.empty()) {
        const std::size_t at = last_char_start(s);
        if (!drop(decode_one(s, at).cp)) break;
        s.remove_suffix(s.size() - at);
    }
    return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::size_t utf8_prefix(std::string_view text, std::size_t cap) {
    return utf8::prefix(text, cap);
}

bool is_valid_utf8(ByteView bytes) {
    return utf8::valid(as_text(bytes));
}

std::string from_utf8_lossy(ByteView bytes) {
    return utf8::sanitize(as_text(bytes));
}

void write_str(Bytes& buffer, std::string_view text) {
    const std::size_t n = utf8_prefix(text, max_str);
    protocol::put_u16(buffer, static_cast<std::uint16_t>(n));
    protocol::put_bytes(buffer, protocol::as_bytes(text.substr(0, n)));
}

std::optional<std::string> read_str(ByteView payload, std::size_t& offset) {
    if (offset > payload.size() || payload.size() - offset < 2) return std::nullopt;
    const std::size_t n = protocol::get_u16(payload, offset);
    if (payload.size() - offset - 2 < n) return std::nullopt;
    std::string text = from_utf8_lossy(payload.subspan(offset + 2, n));
    offset += 2 + n;
    return text;
}

std::string_view split_scheme(std::string_view text) {
    const auto start = text.find("://");
    if (start == std::string_view::npos) return text;
    std::string_view rest = text.substr(start + 3);
    if (const auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
    return rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
}

std::optional<std::string> find_urls(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    const std::size_t https = lower.find("https://");
    const std::size_t http = lower.find("http://");
    const std::size_t start = std::min(https, http);
    if (start == std::string::npos) return std::nullopt;

    std::size_t end = start;
    while (end < text.size()) {
        const Decoded d = decode_one(text, end);
        const char32_t c = d.cp;
        if (d.valid && (is_control(c) || is_white_space(c) || c == '"' || c == '<' || c == '>'))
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

std::string sanitize_file_name(std::string_view raw) {
    // Names arrive decoded already; a stray invalid byte must not survive into a path.
    const std::string decoded = from_utf8_lossy(raw);
    std::string_view name = decoded;
    if (const std::size_t sep = name.find_last_of("/\\"); sep != std::string_view::npos)
        name.remove_prefix(sep + 1);

    std::string safe;
    safe.reserve(name.size());
    constexpr std::string_view reserved_chars = "<>:\"/\\|?*";
    // Direction marks, embeddings, overrides and isolates would let a name
    // read otherwise than it is ("photo\u202Egpj.exe"); they go, the rest stays.
    const auto is_bidi_control = [](char32_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    };
    for (std::size_t i = 0; i < name.size();) {
        const Decoded d = decode_one(name, i);
        if (is_bidi_control(d.cp)) {
            i += d.len;
            continue;
        }
        if (is_control(d.cp) || (d.cp < 0x80 && reserved_chars.find(static_cast<char>(d.cp)) !=
                                                    std::string_view::npos))
            safe.push_back('_');
        else
            safe.append(name.substr(i, d.len));
        i += d.len;
    }

    std::string_view t = safe;
    t = trim(t, is_white_space);
    t = trim(t, [](char32_t c) { return c == '.'; });
    t = trim(t, is_white_space);
    // The single trims can leave "." or ".." (". .. ." trims to ".."): names
    // of the folder itself or its parent, never a file.
    const bool only_dots = t.find_first_not_of('.') == std::string_view::npos;
    std::string out = only_dots ? std::string(fallback_file_name) : std::string(t);

    const std::string_view base = std::string_view(out).substr(0, out.find('.'));
    std::string upper(base);
    std::transform(upper.begin(), upper.end(), upper.begin(), ascii_upper);
    static constexpr std::array<std::string_view, 4> devices = {"CON", "PRN", "AUX", "NUL"};
    const bool numbered = upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
                          upper[3] >= '1' && upper[3] <= '9';
    if (numbered || std::find(devices.begin(), devices.end(), upper) != devices.end())
        out.insert(out.begin(), '_');

    if (out.size() > 180) {
        std::string_view ext;
        if (const std::size_t dot = out.rfind('.'); dot != std::string::npos) {
            ext = std::string_view(out).substr(dot + 1);
            // An empty extension would leave a trailing dot, which Windows drops.
            if (ext.size() > 10 || ext.empty()) ext = {};
        }
        std::string shortened = out.substr(0, utf8_prefix(out, 160));
        if (!ext.empty()) {
            shortened.push_back('.');
            shortened.append(ext);
        }
        out = std::move(shortened);
    }
    return out;
}

}  // namespace torvi::linkcore
