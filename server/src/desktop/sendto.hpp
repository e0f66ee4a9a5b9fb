// "Send to phone" in the file managers' own context menus: each one's action
// folder gets an entry that runs this program's `--send` with the chosen
// files. None of them is an application entry with MIME types, so none can
// become anyone's default opener.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvi::sendto {

// The entry an earlier version wrote in the applications folder as a MIME
// handler; removed where it is found.
inline constexpr std::string_view old_entry_file_name = "torvi-send.desktop";

struct Entry {
    std::filesystem::path path;  // relative to the data folder
    std::string text;
    bool executable = false;
};

// Every file manager's entry for the program at `exe`, named `name` (a
// fixed text that needs no escapes): Nautilus scripts, Nemo actions,
// Dolphin service menus, the file-manager actions folder that pcmanfm-qt
// and Caja read, and Thunar's Send To folder.
std::vector<Entry> entries(const std::filesystem::path& exe, std::string_view name);

// $XDG_DATA_HOME (~/.local/share).
std::optional<std::filesystem::path> data_folder();

// (Re)writes the entries for the running program and removes the old MIME
// handler; a cache that still names it is then refreshed on a thread of its
// own. Failures are silent.
void write_entries();

// Refreshes the MIME cache of the `applications` folder where it names the
// old entry: update-desktop-database where installed, else the old entry is
// taken out of the cache itself. Waits for the program.
void forget_old_entry(const std::filesystem::path& applications);

// Removes every entry, the old one included, and refreshes the cache that
// names it. Waits for update-desktop-database.
void remove_entries();

}  // namespace torvi::sendto
