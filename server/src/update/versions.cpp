#include "update/versions.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace torvi::appupdate {

namespace {

// One part: trimmed, an optional "+", then digits that fit in 32 bits;
// anything else is 0.
std::uint32_t part_value(std::string_view part) {
    part = utf8::trim(part);
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return static_cast<std::uint32_t>(n);
}

std::vector<std::uint32_t> parts(std::string_view v) {
    std::vector<std::uint32_t> out;
    for (;;) {
        const auto dot = v.find('.');
        out.push_back(part_value(v.substr(0, dot)));
        if (dot == std::string_view::npos) return out;
        v.remove_prefix(dot + 1);
    }
}

}  // namespace

bool version_lower(std::string_view a, std::string_view b) {
    const auto pa = parts(a), pb = parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::uint32_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y;
    }
    return false;
}

VersionOrder version_order(std::string_view version, std::string_view reference) {
    const auto v = parts(version), r = parts(reference);
    for (std::size_t i = 0; i < std::min(v.size(), r.size()); ++i) {
        if (v[i] != r[i]) return v[i] < r[i] ? VersionOrder::Lower : VersionOrder::Higher;
    }
    if (v.size() == r.size()) return VersionOrder::Equal;
    return v.size() < r.size() ? VersionOrder::Lower : VersionOrder::Higher;
}

std::uint32_t version_code(std::string_view version) {
    std::string_view rest = utf8::trim(version);
    std::uint32_t code = 0;
    for (std::uint32_t scale : {1'000'000U, 1'000U, 1U}) {
        const auto dot = rest.find('.');
        code += std::min<std::uint32_t>(part_value(rest.substr(0, dot)), 999) * scale;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return code;
}

std::optional<std::string> hello_app_version(std::span<const std::uint8_t> d) {
    if (d.size() <= 14) return std::nullopt;
    const std::size_t n = d[14];
    if (n == 0 || 15 + n > d.size()) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(d.data() + 15), n);
    if (!utf8::valid(text)) return std::nullopt;
    return text;
}

}  // namespace torvi::appupdate
