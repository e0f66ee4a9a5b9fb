#include "platform/osinfo.hpp"

#include <fstream>
#include <sstream>

namespace torvi::platform {

std::string os_release_pretty_name(std::string_view text) {
    constexpr std::string_view key = "PRETTY_NAME=";
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.starts_with(key)) continue;
        line.remove_prefix(key.size());
        std::string out;
        char quote = 0;
        if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
            quote = line.front();
            line.remove_prefix(1);
        }
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (quote && c == quote) break;
            if (c == '\\' && quote != '\'' && i + 1 < line.size()) {
                out += line[++i];
                continue;
            }
            out += c;
        }
        return out;
    }
    return {};
}

std::string os_pretty_name() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream ss;
        ss << in.rdbuf();
        return os_release_pretty_name(ss.str());
    }
    return {};
}

}  // namespace torvi::platform
