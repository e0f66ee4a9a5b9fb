#include "platform/shell.hpp"

#include "platform/process.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdlib>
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
