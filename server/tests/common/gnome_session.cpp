#include "gnome_session.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace torvi::testx {

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

GnomeSession::GnomeSession() {
    if (auto why = env_or_empty("TORVI_GNOME_MISSING"); !why.empty()) {
        missing_ = true;
        why_ = "no GNOME session for this test: " + why;
        return;
    }
    kit_ = env_or_empty("TORVI_GNOME_KIT");
    dir_ = env_or_empty("TORVI_GNOME_DIR");
    if (kit_.empty() || dir_.empty() || env_or_empty("WAYLAND_DISPLAY").empty()) {
        why_ = "not run inside scripts/gnome-session.sh";
        return;
    }
    up_ = true;
}

std::vector<std::string> GnomeSession::environment() const {
    std::vector<std::string> env;
    for (const char* k : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                          "DBUS_SYSTEM_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
                          "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "PULSE_SERVER",
                          "HOME", "GNOME_HEADLESS_INPUT"}) {
        if (const char* v = std::getenv(k)) env.push_back(std::string(k) + "=" + v);
    }
    return env;
}

int GnomeSession::run_tool(const std::string& tool, const std::vector<std::string>& args,
                           std::string* out) const {
    std::string cmd = quoted((kit_ / tool).string());
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf{};
    std::string text;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) text.append(buf.data(), n);
    int st = ::pclose(p);
    if (out) *out = std::move(text);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool GnomeSession::input(const std::vector<std::string>& commands) const {
    std::vector<std::string> args{"send", env_or_empty("GNOME_HEADLESS_INPUT")};
    for (const auto& c : commands) {
        std::istringstream words(c);
        // "type" takes the rest of the line as one text
        std::string w;
        words >> w;
        args.push_back(w);
        if (w == "type") {
            std::string rest;
            std::getline(words, rest);
            if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
            args.push_back(rest);
            continue;
        }
        while (words >> w) args.push_back(w);
    }
    return run_tool("remote-input", args) == 0;
}

KitTool::KitTool(const GnomeSession& gnome, const std::string& tool, const std::vector<std::string>& args) {
    const std::string path = (gnome.kit() / tool).string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0) pid_ = pid;
}

KitTool::~KitTool() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace torvi::testx
