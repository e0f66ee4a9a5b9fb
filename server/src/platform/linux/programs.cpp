#include "platform/programs.hpp"

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace torvi::platform {

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::string> process_file_name(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || target.empty()) return std::nullopt;
    auto name = target.filename().string();
    // A program replaced while it runs reads as "name (deleted)".
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name;
}

}  // namespace torvi::platform
