// Full-screen windows on GNOME on Wayland: an Xwayland one still gives the
// game mode; a native one, which the compositor shows no client, never gives
// a wrong mode, and the program says once that it cannot see such windows.
#include "desktop_child.hpp"
#include "need.hpp"
#include "phone_on_desktop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace torvi::e2e {
namespace gnome_fullscreen {

constexpr std::uint8_t media_status = 0x16;
constexpr std::uint8_t pc_mode = 0x12;

struct Status {
    int mode = -1;
    std::string text;
};

std::optional<Status> next_status(const Phone& udp, std::chrono::milliseconds limit = 10s) {
    const auto d = udp.wait_for(media_status, limit);
    if (!d || d->size() < 6 || d->size() < 6u + (*d)[5]) return std::nullopt;
    return Status{(*d)[4], std::string(d->begin() + 6, d->begin() + 6 + (*d)[5])};
}

TEST(GnomeFullScreen, NativeWindowsGiveNoWrongModeAndXwaylandOnesGiveTheGame) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    PhoneOnDesktop phone(gnome);
    ASSERT_NO_FATAL_FAILURE(phone.start());
    ASSERT_TRUE(phone.server->wait_for_log(
        "[MEDIA] tela cheia: janelas nativas do Wayland não são vistas neste desktop, só as do Xwayland", 60s))
        << phone.box.read_log();

    // Native: whatever the phone is told while it fills the screen in front
    // says nothing is there, for longer than the game mode takes to come.
    {
        const auto log = gnome.dir() / "fullscreen-native.jsonl";
        DesktopChild window(gnome, "event-window", {log.string(), "--fullscreen", "--id", "org.example.FsNative"});
        ASSERT_TRUE(window_logged(log, "\"ev\": \"started\"")) << "the native window did not start";
        ASSERT_TRUE(window_logged(log, "\"display\": \"GdkWaylandDisplay\"", 1s));
        ASSERT_TRUE(window_logged(log, "\"ev\": \"fullscreened\""));
        ASSERT_TRUE(window_logged(log, "\"ev\": \"active\""));
        for (const auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;)
            if (const auto s = next_status(phone.udp, 500ms)) {
                EXPECT_EQ(s->mode, 0) << s->text;
            }
    }

    // Xwayland: the game mode, with the program's name, and the phone is told.
    const auto log = gnome.dir() / "fullscreen-x.jsonl";
    DesktopChild window(gnome, "event-window", {log.string(), "--fullscreen", "--id", "org.example.FsX"},
                        {"GDK_BACKEND=x11"});
    ASSERT_TRUE(window_logged(log, "\"display\": \"X11Display\"")) << "the Xwayland window did not start";
    std::optional<Status> game;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!game && std::chrono::steady_clock::now() < end)
        if (auto s = next_status(phone.udp, 1s); s && s->mode == 1) game = s;
    ASSERT_TRUE(game) << phone.box.read_log();
    EXPECT_FALSE(game->text.empty());
    std::printf("Xwayland full-screen window named \"%s\"\n", game->text.c_str());
    bool told = false;
    while (!told) {
        auto r = phone.link->recv();
        ASSERT_TRUE(r) << "no PC mode 1\n" << phone.box.read_log();
        told = r->first == pc_mode && r->second == peer::Bytes{1};
    }
}

}  // namespace gnome_fullscreen
}  // namespace torvi::e2e
