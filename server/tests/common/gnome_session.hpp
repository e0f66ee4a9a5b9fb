// The headless GNOME Shell on Wayland a test binary runs inside, started by
// scripts/gnome-session.sh, and the kit's tools that look at it and drive it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace torvi::testx {

class GnomeSession {
public:
    GnomeSession();

    // For TORVI_NEED: up when the session's variables are here; missing when
    // the machine lacks the desktop (the test skips); why says which.
    bool up() const { return up_; }
    bool missing() const { return missing_; }
    std::string why() const { return why_; }

    const std::filesystem::path& kit() const { return kit_; }
    const std::filesystem::path& dir() const { return dir_; }

    // The session's variables (DISPLAY, WAYLAND_DISPLAY, buses, PipeWire,
    // HOME...) as KEY=VALUE, for a child that should live on this desktop.
    std::vector<std::string> environment() const;

    // A kit tool run to its end; its exit status, its output in `out`.
    int run_tool(const std::string& tool, const std::vector<std::string>& args,
                 std::string* out = nullptr) const;

    // Pointer and keys as a user at the seat: `remote-input send` commands
    // ("abs 100 100", "click", "type héllo", "combo Control_L+a").
    bool input(const std::vector<std::string>& commands) const;

private:
    bool up_ = false;
    bool missing_ = false;
    std::string why_;
    std::filesystem::path kit_;
    std::filesystem::path dir_;
};

// A kit tool that runs beside the test (event-window, consent), ended by its
// pid when the test is done with it.
class KitTool {
public:
    KitTool(const GnomeSession& gnome, const std::string& tool, const std::vector<std::string>& args);
    ~KitTool();
    KitTool(const KitTool&) = delete;
    KitTool& operator=(const KitTool&) = delete;
    bool running() const { return pid_ > 0; }

private:
    int pid_ = -1;
};

}  // namespace torvi::testx
