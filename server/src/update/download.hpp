// The update itself: the published setup fetched over HTTPS into a private
// folder, checked by size and SHA-256, and only then started.
#pragma once

#include "update/check.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::appupdate {

struct UpdateDownload {
    std::string version;
    std::string url;
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> sha256{};
};

inline constexpr std::string_view setup_parameters = "/SP- /SILENT /SUPPRESSMSGBOXES /NORESTART";

// Every service has the real one as its default.
struct DownloadServices {
    Fetch fetch;
    UpdateShared* shared = nullptr;
    std::function<bool()> installed_by_setup;
    std::function<void()> open_site;
    // The folder only this user can enter, where the setup is written.
    std::function<std::optional<std::filesystem::path>()> folder;
    std::function<bool(const std::filesystem::path&, std::string_view)> launch;
    std::function<void()> quit;  // after the setup started; nothing when empty
    std::function<void(std::string_view)> log;
    // Runs the download; a detached thread when empty.
    std::function<void(std::function<void()>)> spawn;
};

// The newer version of the last accepted manifest: a copy installed by a
// setup downloads it, any other opens the web site. Never waits for the
// network, and starts at most one download at a time.
void run_update(const DownloadServices& services = {});

void download_and_install(const UpdateDownload& download, const DownloadServices& services);

// The setup's private folder under the per-user temporary folder, mode 0700.
std::optional<std::filesystem::path> setup_folder();

}  // namespace torvi::appupdate
