#include "link/netpath.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

namespace torvi::netpath {
namespace {

std::optional<std::uint32_t> parse_index(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

int set_metric(const std::string& ipv4_index, const std::string& ipv6_index) {
    if (!parse_index(ipv4_index) || !parse_index(ipv6_index)) return 2;
    // Adapter detection is not built yet, so no USB tethering adapter is known.
    return 3;
}

}  // namespace torvi::netpath
