// The user's known folders. Each can be moved through its XDG variable, which
// is also how tests isolate a run.
#pragma once

#include <filesystem>
#include <memory>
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
// Its name, neither made nor looked at.
std::optional<std::filesystem::path> temp_folder_name();

// Whether the known folder is there as a folder. For the xdg-user-dirs
// folders the watch below keeps the answer while it lives; the others, and
// all before its first reload, are looked up now.
bool known_folder_present(KnownFolder which);

// The per-session runtime folder ($XDG_RUNTIME_DIR), or the local data folder's
// Torvi folder when the session has none.
std::optional<std::filesystem::path> runtime_folder();

// Creates the folder and its missing parents; the folders created get `mode`.
// True when the folder exists afterwards.
bool create_folders(const std::filesystem::path& dir, mode_t mode = 0755);

// Keeps the names of the xdg-user-dirs folders (Downloads, Pictures, Videos,
// Desktop: the config folder's user-dirs.dirs) and whether each is there in
// memory while it lives: known_folder and known_folder_present then answer
// from the last reload and touch no file. Before the first reload, and for a
// config folder other than the watched one, they look at each call. One watch
// at a time.
class UserDirsWatch {
public:
    UserDirsWatch();
    ~UserDirsWatch();
    UserDirsWatch(const UserDirsWatch&) = delete;
    UserDirsWatch& operator=(const UserDirsWatch&) = delete;

    // Reads the file now, on the calling thread; a FIFO or device named like
    // it reads as no file and cannot block.
    void reload();
    // Blocks until the file may have changed (written, replaced, removed, or
    // its folder made or moved) or one of its folders was made, removed or
    // moved. False after stop(), or when nothing can be watched.
    bool wait();
    // Ends the waits, the one in progress and those to come; any thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvi::platform
