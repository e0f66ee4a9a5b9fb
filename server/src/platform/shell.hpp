// Showing folders, files and settings pages to the user. Folders wait for
// the opener's verdict; settings pages and addresses are started detached.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torvi::platform {

// Opens the folder in the file manager; false when the opener failed (see
// open_with_default). Blocks.
bool open_folder(const std::filesystem::path& dir);

// Shows the file selected in its folder through the file manager's D-Bus
// ShowItems; the parent folder is opened when no file manager answers.
// Runs on a thread of its own, so it never blocks the caller; when neither
// opened it, `nothing_opened` runs on that thread.
void show_in_folder(const std::filesystem::path& file, std::function<void()> nothing_opened = {});

// The name of the desktop's default program for this file's type when that
// program runs inside a terminal (Terminal=true): handed the file, the
// opener starts it where nobody sees it, or finds no terminal at all. None
// when the program is graphical or nothing says which it is. Blocks.
std::optional<std::string> terminal_opener(const std::filesystem::path& file);

// The name of the desktop's default program for this file's or folder's
// type; none when nothing says which it is or it is not installed. Blocks.
std::optional<std::string> default_opener(const std::filesystem::path& target);

// "file://" and the path with every byte outside the unreserved set and "/"
// percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// The program and argument that open the sound settings of this desktop
// ($XDG_CURRENT_DESKTOP); none for a desktop without a known one.
struct SettingsPage {
    std::string program;
    std::string argument;
};
std::optional<SettingsPage> sound_settings_page(std::string_view current_desktop);

// Opens the desktop's sound settings, else pavucontrol; the last program's
// error when none could be started.
std::expected<void, std::string> open_sound_settings();

// Hands a web or mail address to the desktop's default handler (no shell).
// Needs the GUI application; the outcome is not reported.
void open_url(const std::string& address);

}  // namespace torvi::platform
