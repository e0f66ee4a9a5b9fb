// The user's known folders. Each can be moved through its XDG variable, which
// is also how tests isolate a run.
#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace torvi::platform {

enum class KnownFolder {
    RoamingAppData,  // $XDG_CONFIG_HOME (~/.config)
    LocalAppData,    // $XDG_STATE_HOME (~/.local/state)
    Downloads,       // xdg-user-dirs, falling back to ~/Downloads
    Pictures,
    Videos,
    Desktop,
    Startup,         // $XDG_CONFIG_HOME/autostart
    Cache,           // $XDG_CACHE_HOME (~/.cache)
    Applications,    // $XDG_DATA_HOME/applications (~/.local/share/applications)
};

// The folder itself; it is not created. None when neither the variable nor a
// home folder is known.
std::optional<std::filesystem::path> known_folder(KnownFolder which);

// The per-user temporary folder, $XDG_CACHE_HOME/Torvi/tmp, created with mode 0700.
std::optional<std::filesystem::path> temp_folder();

// The per-session runtime folder ($XDG_RUNTIME_DIR), or the local data folder's
// Torvi folder when the session has none.
std::optional<std::filesystem::path> runtime_folder();

// Creates the folder and its missing parents; the folders created get `mode`.
// True when the folder exists afterwards.
bool create_folders(const std::filesystem::path& dir, mode_t mode = 0755);

}  // namespace torvi::platform
