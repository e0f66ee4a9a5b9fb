// The file managers' "Open with" entry that sends the chosen files to the
// phone through this program's `--send`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::sendto {

inline constexpr std::string_view entry_file_name = "torvi-send.desktop";

// The whole entry for the program at `exe`, named `name` (a fixed text that
// needs no escapes).
std::string entry_text(const std::filesystem::path& exe, std::string_view name);

// $XDG_DATA_HOME/applications/torvi-send.desktop.
std::optional<std::filesystem::path> entry_path();

// (Re)writes the entry for the running program; failures are silent.
void write_entry();

}  // namespace torvi::sendto
