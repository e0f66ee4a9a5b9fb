#include "link/filenames.hpp"

#include "base/utf8_bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace torvi::filenames {

namespace {

// Start of the last character of a valid UTF-8 text (s non-empty).
std::size_t last_char_start(std::string_view s) {
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<std::uint8_t>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

template <class Pred>
std::string_view trim(std::string_view s, Pred drop) {
    while (!s.empty()) {
        const utf8::Decoded d = utf8::decode_one(s, 0);
        if (!drop(d.cp)) break;
        s.remove_prefix(d.len);
    }
    while (!s.empty()) {
        const std::size_t at = last_char_start(s);
        if (!drop(utf8::decode_one(s, at).cp)) break;
        s.remove_suffix(s.size() - at);
    }
    return s;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string sanitize_file_name(std::string_view raw) {
    // Names arrive decoded already; a stray invalid byte must not survive into a path.
    const std::string decoded = utf8::from_utf8_lossy(raw);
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
        const utf8::Decoded d = utf8::decode_one(name, i);
        if (is_bidi_control(d.cp)) {
            i += d.len;
            continue;
        }
        if (utf8::is_control(d.cp) || (d.cp < 0x80 && reserved_chars.find(static_cast<char>(d.cp)) !=
                                                    std::string_view::npos))
            safe.push_back('_');
        else
            safe.append(name.substr(i, d.len));
        i += d.len;
    }

    std::string_view t = safe;
    t = trim(t, utf8::is_white_space);
    t = trim(t, [](char32_t c) { return c == '.'; });
    t = trim(t, utf8::is_white_space);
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
        std::string shortened = out.substr(0, utf8::prefix(out, 160));
        if (!ext.empty()) {
            shortened.push_back('.');
            shortened.append(ext);
        }
        out = std::move(shortened);
    }
    return out;
}

}  // namespace torvi::filenames
