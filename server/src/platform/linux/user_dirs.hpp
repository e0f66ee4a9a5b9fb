// The entries of user-dirs.dirs, for the known folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace torvi::platform::user_dirs {

// The value of `key` as written (`"$HOME/Pictures"` gives `$HOME/Pictures`):
// from the watch's copy when one is kept for the config folder, else read
// from the file now.
std::optional<std::string> value(const std::string& key);

// Whether `folder`, one of the xdg-user-dirs folders, was there at the
// watch's last look; none when no watch keeps it.
std::optional<bool> present(const std::filesystem::path& folder);

}  // namespace torvi::platform::user_dirs
