#include "link/linkcore.hpp"

#include <algorithm>
#include <array>

namespace torvi::linkcore {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

struct Decoded {
    char32_t cp;       // U+FFFD for an invalid sequence
    std::size_t len;   // bytes taken: the sequence, or its maximal invalid subpart
    bool valid;
};

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

// One character at `i` (i < s.size()).
Decoded decode_one(ByteView s, std::size_t i) {
    const std::uint8_t b0 = s[i];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    char32_t cp;
    if (in(b0, 0xC2, 0xDF)) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (in(b0, 0xE0, 0xEF)) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (in(b0, 0xF0, 0xF4)) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        const bool ok = i + k < s.size() && (k == 1 ? in(s[i + k], lo, hi) : in(s[i + k], 0x80, 0xBF));
        if (!ok) return {0xFFFD, k, false};
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    return {cp, need + 1, true};
}

Decoded decode_one(std::string_view s, std::size_t i) { return decode_one(protocol::as_bytes(s), i); }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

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
    std::size_t n = std::min(text.size(), cap);
    while (n > 0 && n < text.size() && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

bool is_valid_utf8(ByteView bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode_one(bytes, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

std::string from_utf8_lossy(ByteView bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Copy valid runs whole; only invalid subparts are rewritten.
        std::size_t run = i;
        Decoded d{};
        while (run < bytes.size() && (d = decode_one(bytes, run)).valid) run += d.len;
        out.append(reinterpret_cast<const char*>(bytes.data() + i), run - i);
        if (run >= bytes.size()) break;
        out.append(replacement);
        i = run + d.len;
    }
    return out;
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
    for (std::size_t i = 0; i < name.size();) {
        const Decoded d = decode_one(name, i);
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
