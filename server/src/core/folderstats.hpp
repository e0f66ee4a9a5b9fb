// The "torvi-pc-info" worker: folder statistics and the monitor controls.
#pragma once

#include "core/chan.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace torvi::main {

namespace pcinfo {
struct Rescan {};
struct SetBrightness {
    std::uint8_t percent = 0;
};
struct MonitorOff {};
}  // namespace pcinfo
using PcInfoCommand = std::variant<pcinfo::Rescan, pcinfo::SetBrightness, pcinfo::MonitorOff>;

struct FolderStats {
    std::mutex mu;
    std::string recv_dir, recv_stats, backup_dir, backup_stats;
    std::uint32_t recv_count = 0, backup_count = 0;
    bool recv_custom = false;
};

struct DefaultFolders {
    std::filesystem::path received, backup, work;
};
// Downloads/Torvi, Pictures/Torvi Backup and the program's temporary folder;
// none is created here.
DefaultFolders default_folders();
// The path only when it names an existing folder that is not a symbolic link.
std::optional<std::filesystem::path> existing_folder(const std::optional<std::filesystem::path>& path);

bool spawn_folder_stats(std::shared_ptr<FolderStats> stats, chan::Receiver<PcInfoCommand> rx);

}  // namespace torvi::main
