// Which Qt platform the window starts on, from the variables of the session.
#include "platform/display_session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform = torvi::platform;

namespace {

// Sets the display variables for one case and gives back the test's own after it.
class SessionVariables {
public:
    SessionVariables() {
        for (const char* k : keys)
            if (const char* v = std::getenv(k)) kept_.emplace_back(k, v);
    }
    ~SessionVariables() {
        for (const char* k : keys) ::unsetenv(k);
        for (const auto& [k, v] : kept_) ::setenv(k.c_str(), v.c_str(), 1);
    }
    void set(const char* type, const char* wayland, const char* display, const char* qpa) {
        const char* values[] = {type, wayland, display, qpa};
        for (int i = 0; i < 4; ++i) {
            if (values[i])
                ::setenv(keys[i], values[i], 1);
            else
                ::unsetenv(keys[i]);
        }
    }

private:
    static constexpr const char* keys[] = {"XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"};
    std::vector<std::pair<std::string, std::string>> kept_;
};

TEST(DisplaySession, XwaylandIsChosenOnlyWhereTheUserChoseNothing) {
    struct Case {
        const char* what;
        const char* type;
        const char* wayland;
        const char* display;
        const char* qpa;
        bool wayland_session;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"GNOME on Wayland with Xwayland", "wayland", "wayland-0", ":0", nullptr, true, "xcb;wayland"},
        {"a Wayland display named without the session type", nullptr, "wayland-0", ":0", nullptr, true, "xcb;wayland"},
        {"the session type without a display named", "wayland", nullptr, ":0", nullptr, true, "xcb;wayland"},
        {"an empty platform counts as none", "wayland", "wayland-0", ":0", "", true, "xcb;wayland"},
        {"the user's platform stays", "wayland", "wayland-0", ":0", "wayland", true, std::nullopt},
        {"the user's X11 stays too", "wayland", "wayland-0", ":0", "xcb", true, std::nullopt},
        {"no Xwayland", "wayland", "wayland-0", nullptr, nullptr, true, std::nullopt},
        {"an empty X display is none", "wayland", "wayland-0", "", nullptr, true, std::nullopt},
        {"an X11 session", "x11", nullptr, ":0", nullptr, false, std::nullopt},
        {"no desktop", "tty", nullptr, nullptr, nullptr, false, std::nullopt},
    };
    SessionVariables vars;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vars.set(c.type, c.wayland, c.display, c.qpa);
        EXPECT_EQ(platform::wayland_session(), c.wayland_session);
        EXPECT_EQ(platform::chosen_qt_platform(), c.chosen);
    }
}

}  // namespace
