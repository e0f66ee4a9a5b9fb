// Puts the real program on the test's GNOME session as a user's login would
// start it: the session's display, buses, sound and runtime folder, and no
// Qt platform forced. Its own settings and state stay in the sandbox.
#pragma once

#include "e2e/harness.hpp"
#include "gnome_session.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace torvi::e2e {

// `qt_platform`, when given, is the one the user forced (QT_QPA_PLATFORM).
inline void on_desktop(Sandbox& box, const testx::GnomeSession& gnome, const std::string& qt_platform = {}) {
    for (const auto& kv : gnome.environment()) {
        auto eq = kv.find('=');
        std::string key = kv.substr(0, eq);
        if (key == "HOME") continue;
        box.set_env(key, kv.substr(eq + 1));
    }
    if (qt_platform.empty())
        box.unset_env("QT_QPA_PLATFORM");
    else
        box.set_env("QT_QPA_PLATFORM", qt_platform);
    box.unset_env("QT_QUICK_BACKEND");
}

// The launcher, where the Shell and the program look for it: the Shell
// matches the window and the toasts to it by it.
inline void install_launcher(const std::filesystem::path& data_home) {
    std::filesystem::create_directories(data_home / "applications");
    std::ofstream(data_home / "applications" / "app.torvi.Server.desktop")
        << "[Desktop Entry]\nType=Application\nName=Torvi Server\nExec=/bin/false\nStartupWMClass=torvi-server\n";
}

// Waits until the program's window is the active one, as a new window is: a
// window opened after that stays in front of it. The program runs on Xwayland.
bool program_in_front(std::chrono::seconds limit = std::chrono::seconds(60));

// Waits until a line of the file (a kit tool's log) holds `needle`.
inline bool file_has_line(const std::filesystem::path& file, const std::string& needle, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (line.find(needle) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace torvi::e2e
