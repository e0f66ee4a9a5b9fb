#include "update/manifest.hpp"

#include "base/utf8.hpp"

#include <vector>

namespace torvi::appupdate {

namespace {

constexpr std::string_view header = "torvi 1";
constexpr std::size_t setup_name_max = 80;

// Fields separated by runs of Unicode white space.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0, start = 0;
    bool in_field = false;
    while (i < line.size()) {
        const auto d = utf8::decode_one(line, i);
        const bool space = d.valid && utf8::is_white_space(d.cp);
        if (space && in_field) {
            out.push_back(line.substr(start, i - start));
            in_field = false;
        } else if (!space && !in_field) {
            start = i;
            in_field = true;
        }
        i += d.len;
    }
    if (in_field) out.push_back(line.substr(start));
    return out;
}

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool valid_version(std::string_view v) {
    int count = 0;
    for (;;) {
        const auto dot = v.find('.');
        const auto part = v.substr(0, dot);
        if (part.empty() || part.size() > 5) return false;
        for (char c : part)
            if (!ascii_digit(c)) return false;
        if (++count > 4) return false;
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return count >= 2;
}

bool valid_setup_name(std::string_view n) {
    if (n.empty() || n.size() > setup_name_max || n.front() == '.') return false;
    for (char c : n) {
        const bool ok = ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_size(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (!ascii_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > setup_size_limit) return std::nullopt;  // also stops any overflow
    }
    if (n < 1) return std::nullopt;
    return n;
}

int hex_value(char c) {
    if (ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::array<std::uint8_t, 32>> parse_digest(std::string_view s) {
    std::array<std::uint8_t, 32> out{};
    if (s.size() != out.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_value(s[2 * i]), lo = hex_value(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

}  // namespace

std::optional<UpdateManifest> parse_manifest(std::string_view text) {
    bool header_seen = false;
    std::optional<std::string> version;
    std::optional<SetupEntry> setup;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        const auto line = utf8::trim(text.substr(0, lf));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.empty()) continue;
        if (!header_seen) {
            if (line != header) return std::nullopt;
            header_seen = true;
            continue;
        }
        const auto f = fields(line);
        if (f.size() == 4 && f[0] == "setup") {
            if (!valid_setup_name(f[1])) continue;
            const auto size = parse_size(f[2]);
            const auto digest = parse_digest(f[3]);
            if (!size || !digest) return std::nullopt;
            setup = SetupEntry{std::string(f[1]), *size, *digest};
        } else if (f.size() == 2 && f[0] == "version") {
            if (valid_version(f[1])) version = std::string(f[1]);
        }
    }
    if (!version) return std::nullopt;
    return UpdateManifest{std::move(*version), std::move(setup)};
}

}  // namespace torvi::appupdate
