// Starting the program at login: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/torvi-server.desktop. Its presence is the setting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvi::platform {

// Where the entry lives; none when no config folder is known.
std::optional<std::filesystem::path> autostart_entry_path();

bool autostart_entry_exists();

// Writes the entry for `program` started with `args`, through a temporary
// file and a rename, so a reader never sees half an entry. False on failure.
bool write_autostart_entry(const std::filesystem::path& program, const std::vector<std::string>& args);

// Removes the entry; a missing entry is not an error.
void remove_autostart_entry();

// The Exec value for `argv`: each argument quoted and escaped by the Desktop
// Entry rules, then escaped as a string value.
std::string desktop_exec_value(const std::vector<std::string>& argv);

// The whole entry text.
std::string autostart_entry_text(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace torvi::platform
