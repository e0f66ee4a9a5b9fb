#include "link/folders.hpp"

#include "platform/folders.hpp"

#include <system_error>

namespace torvi::link {

DefaultFolders default_folders() {
    // The temporary folder is already this program's own (0700, ours).
    const auto tmp = platform::temp_folder().value_or(std::filesystem::path());
    DefaultFolders f;
    const auto downloads = platform::known_folder(platform::KnownFolder::Downloads);
    f.received = downloads ? *downloads / "Torvi" : tmp / "Torvi";
    const auto pictures = platform::known_folder(platform::KnownFolder::Pictures);
    f.backup = pictures ? *pictures / "Torvi Backup" : f.received / "Torvi Backup";
    f.work = tmp;
    return f;
}

std::optional<std::filesystem::path> existing_folder(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(*path, ec);
    if (ec || st.type() != std::filesystem::file_type::directory) return std::nullopt;
    return path;
}

}  // namespace torvi::link
