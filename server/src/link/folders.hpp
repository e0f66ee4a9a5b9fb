// The folders the link stores into unless the user chose others: the core
// starts the link with them, the folders feature goes back to them.
#pragma once

#include <filesystem>
#include <optional>

namespace torvi::link {

struct DefaultFolders {
    std::filesystem::path received, backup, work;
};
// Downloads/Torvi, Pictures/Torvi Backup and the program's temporary folder;
// none is created here.
DefaultFolders default_folders();
// The path only when it names an existing folder that is not a symbolic link.
std::optional<std::filesystem::path> existing_folder(const std::optional<std::filesystem::path>& path);

}  // namespace torvi::link
