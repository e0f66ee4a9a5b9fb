#include "base/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace torvi::utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) {
    return b >= lo && b <= hi;
}

}  // namespace

Decoded decode_one(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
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
        const bool ok = i + k < s.size() && (k == 1 ? in(static_cast<std::uint8_t>(s[i + k]), lo, hi)
                                                    : in(static_cast<std::uint8_t>(s[i + k]), 0x80, 0xBF));
        if (!ok) return {0xFFFD, k, false};
        cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
    }
    return {cp, need + 1, true};
}

std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    if (i >= s.size()) return 0;
    const Decoded d = decode_one(s, i);
    if (!d.valid) return 0;
    cp = d.cp;
    return d.len;
}

bool valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode_one(s, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

std::string_view trim(std::string_view s) {
    char32_t cp;
    while (!s.empty()) {
        const std::size_t n = decode(s, 0, cp);
        if (n == 0 || !is_white_space(cp)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Step back to the lead byte of the last character.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t n = decode(s, start, cp);
        if (n == 0 || start + n != s.size() || !is_white_space(cp)) break;
        s.remove_suffix(n);
    }
    return s;
}

std::string sanitize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // Copy valid runs whole; only invalid subparts are rewritten.
        std::size_t run = i;
        Decoded d{};
        while (run < s.size() && (d = decode_one(s, run)).valid) run += d.len;
        out.append(s.substr(i, run - i));
        if (run >= s.size()) break;
        out.append(replacement);
        i = run + d.len;
    }
    return out;
}

std::size_t prefix(std::string_view text, std::size_t cap) {
    std::size_t n = std::min(text.size(), cap);
    while (n > 0 && n < text.size() && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace torvi::utf8
