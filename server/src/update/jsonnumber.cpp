#include "update/diagpc.hpp"

#include <charconv>

namespace torvi::diagpc {

std::optional<double> json_number(std::string_view json, std::string_view key) {
    const auto at = json.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + key.size();
    while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n')) ++i;
    double v = 0;
    const auto [end, ec] = std::from_chars(json.data() + i, json.data() + json.size(), v);
    if (ec != std::errc() || end == json.data() + i) return std::nullopt;
    return v;
}

}  // namespace torvi::diagpc
