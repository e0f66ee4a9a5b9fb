#include "update/appupdate.hpp"

#include "base/log.hpp"
#include "base/owner.hpp"
#include "base/utf8.hpp"
#include "platform/files.hpp"
#include "platform/installer.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <vector>

#include <filesystem>
#include <system_error>

namespace torvi::appupdate {

std::vector<std::filesystem::path> document_folders() {
    const auto dir = platform::exe_dir();
    if (!dir) return {};
    return {*dir, (*dir / TORVI_DOC_FROM_BIN).lexically_normal()};
}

std::string program_file_target(std::string_view file_name, std::string_view fallback_address,
                                std::span<const std::filesystem::path> folders) {
    if (file_name.empty()) return std::string(fallback_address);
    for (const auto& dir : folders) {
        const auto path = dir / std::filesystem::path(file_name);
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path.string();
    }
    return std::string(fallback_address);
}

std::string program_file_target(std::string_view file_name, std::string_view fallback_address) {
    return program_file_target(file_name, fallback_address, document_folders());
}

std::string notices_address() {
    const std::string& repo = owner::texts().repository;
    return repo.empty() ? std::string() : repo + "/releases/latest/download/THIRD-PARTY-NOTICES.txt";
}

bool find_uninstaller() { return platform::installed_by_setup(); }

void open_program_file(std::string_view file_name, std::string_view fallback_address) {
    (void)platform::open_with_default(program_file_target(file_name, fallback_address));
}

}  // namespace torvi::appupdate
