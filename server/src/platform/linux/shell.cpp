#include "platform/shell.hpp"

#include "platform/process.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace torvi::platform {

bool open_folder(const std::filesystem::path& dir) { return open_with_default(dir.string()).has_value(); }

std::string file_uri(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

namespace {

std::string first_line(std::string text) {
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

// The folders desktop entries are looked up in, most important first.
std::vector<std::filesystem::path> application_dirs() {
    std::vector<std::filesystem::path> out;
    const char* home = std::getenv("HOME");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && *data_home) out.emplace_back(std::filesystem::path(data_home) / "applications");
    else if (home && *home) out.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view d = list.substr(0, colon);
        if (!d.empty()) out.emplace_back(std::filesystem::path(d) / "applications");
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    }
    return out;
}

// The desktop's default program for the target's type: its name, and
// whether it runs in a terminal. None when nothing names one or its entry is
// not installed.
struct DefaultProgram {
    std::string name;
    bool terminal = false;
};
std::optional<DefaultProgram> default_program(const std::filesystem::path& target) {
    const auto type = run_and_read("xdg-mime", {"query", "filetype", target.string()});
    if (!type || first_line(*type).empty()) return std::nullopt;
    const auto id = run_and_read("xdg-mime", {"query", "default", first_line(*type)});
    if (!id) return std::nullopt;
    const std::string entry = first_line(*id);
    if (entry.empty() || entry.find('/') != std::string::npos) return std::nullopt;
    for (const auto& dir : application_dirs()) {
        std::ifstream in(dir / entry);
        if (!in) continue;
        std::string line;
        DefaultProgram out;
        bool in_entry = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.starts_with('[')) {
                in_entry = line == "[Desktop Entry]";
                continue;
            }
            if (!in_entry) continue;
            if (line.starts_with("Name=")) out.name = line.substr(5);
            else if (line == "Terminal=true") out.terminal = true;
        }
        // The first entry of that name found is the one the opener runs.
        if (out.name.empty()) out.name = entry;
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> terminal_opener(const std::filesystem::path& file) {
    auto program = default_program(file);
    if (!program || !program->terminal) return std::nullopt;
    return std::move(program->name);
}

std::optional<std::string> default_opener(const std::filesystem::path& target) {
    auto program = default_program(target);
    if (!program) return std::nullopt;
    return std::move(program->name);
}

namespace {

bool file_manager_show(const std::filesystem::path& file) {
    using namespace std::chrono_literals;
    try {
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
        proxy->callMethod("ShowItems")
            .onInterface("org.freedesktop.FileManager1")
            .withTimeout(5s)
            .withArguments(std::vector<std::string>{file_uri(file)}, std::string());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void show_in_folder(const std::filesystem::path& file, std::function<void()> nothing_opened) {
    try {
        std::thread([file, nothing_opened] {
            set_thread_name("torvi-show-file");
            if (!file_manager_show(file) && !open_folder(file.parent_path()) && nothing_opened) nothing_opened();
        }).detach();
    } catch (const std::system_error&) {
        if (!open_folder(file.parent_path()) && nothing_opened) nothing_opened();
    }
}

std::optional<SettingsPage> sound_settings_page(std::string_view desktops) {
    // The variable is a colon-separated list, most specific first.
    while (!desktops.empty()) {
        const auto colon = desktops.find(':');
        const std::string_view d = desktops.substr(0, colon);
        desktops.remove_prefix(colon == std::string_view::npos ? desktops.size() : colon + 1);
        if (d == "GNOME" || d == "Unity" || d == "Budgie" || d == "Pantheon")
            return SettingsPage{"gnome-control-center", "sound"};
        if (d == "KDE") return SettingsPage{"systemsettings", "kcm_pulseaudio"};
        if (d == "XFCE" || d == "LXQt" || d == "LXDE" || d == "MATE") return SettingsPage{"pavucontrol", ""};
        if (d == "X-Cinnamon" || d == "Cinnamon") return SettingsPage{"cinnamon-settings", "sound"};
    }
    return std::nullopt;
}

std::expected<void, std::string> open_sound_settings() {
    const char* d = std::getenv("XDG_CURRENT_DESKTOP");
    // The desktop's own panel, then PulseAudio's volume control, which works
    // on any desktop.
    std::vector<SettingsPage> tries;
    if (auto page = sound_settings_page(d ? d : "")) tries.push_back(std::move(*page));
    if (tries.empty() || tries.front().program != "pavucontrol") tries.push_back({"pavucontrol", ""});
    std::string error;
    for (const auto& page : tries) {
        std::vector<std::string> args;
        if (!page.argument.empty()) args.push_back(page.argument);
        auto started = spawn_detached(page.program, args);
        if (started) return {};
        error = page.program + ": " + started.error();
    }
    return std::unexpected(error);
}

}  // namespace torvi::platform
