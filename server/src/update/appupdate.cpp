#include "update/appupdate.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <vector>

#include <filesystem>
#include <system_error>

namespace torvi::appupdate {

std::string program_file_target(std::string_view file_name, std::string_view fallback_address) {
    if (const auto dir = platform::exe_dir(); dir && !file_name.empty()) {
        const auto path = *dir / std::filesystem::path(file_name);
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path.string();
    }
    return std::string(fallback_address);
}

void run_update() {
    // No update check runs in this build, so no newer version is ever known.
    log::append("[UPD] atualizar: nenhuma versão mais nova conhecida");
}

bool find_uninstaller() {
    const auto dir = platform::exe_dir();
    return dir && platform::file_kind(*dir / "unins000.exe") != platform::FileKind::Missing;
}

void open_program_file(std::string_view file_name, std::string_view fallback_address) {
    (void)platform::open_with_default(program_file_target(file_name, fallback_address));
}

namespace {

std::vector<std::uint64_t> version_parts(std::string_view v) {
    std::vector<std::uint64_t> parts;
    std::size_t i = 0;
    for (;;) {
        const std::size_t dot = v.find('.', i);
        const std::string_view part = v.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i);
        std::uint64_t n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1'000'000'000);
        }
        parts.push_back(n);
        if (dot == std::string_view::npos) return parts;
        i = dot + 1;
    }
}

}  // namespace

std::optional<std::string> hello_app_version(std::span<const std::uint8_t> d) {
    if (d.size() <= 14) return std::nullopt;
    const std::size_t v = d[14];
    if (v == 0 || 15 + v > d.size()) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(d.data() + 15), v);
    if (!utf8::valid(text)) return std::nullopt;
    return text;
}

std::uint32_t version_code(std::string_view version) {
    const auto p = version_parts(version);
    auto at = [&](std::size_t i) { return i < p.size() ? std::min<std::uint64_t>(p[i], 999) : 0; };
    return static_cast<std::uint32_t>(at(0) * 1'000'000 + at(1) * 1'000 + at(2));
}

int version_less(std::string_view a, std::string_view b) {
    const auto pa = version_parts(a), pb = version_parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace torvi::appupdate
