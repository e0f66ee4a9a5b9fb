// The window's Qt platform on GNOME on Wayland, where Qt 6's Wayland plugin
// is installed: started as a login starts it, the program takes Xwayland's
// X11, whose clipboard a phone's text reaches while a native window has the
// focus; a platform the user set stays, and Wayland serves where X fails.
#include "desktop_child.hpp"
#include "need.hpp"
#include "phone_on_desktop.hpp"

#include <gtest/gtest.h>

namespace torvi::e2e {
namespace gnome_qt_platform {

constexpr std::uint8_t sealed_clip_text = 2;

TEST(GnomeQtPlatform, StartedAsALoginStartsItThePhonesTextReachesANativeWindow) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    PhoneOnDesktop phone(gnome);
    const auto cipher = phone.start_sealed();
    ASSERT_TRUE(cipher) << phone.box.read_log();
    const Sandbox& box = phone.box;
    Server& server = *phone.server;
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    EXPECT_NE(box.read_log().find("[UI] plataforma Qt: xcb (escolhida: sessão Wayland com Xwayland)"),
              std::string::npos)
        << box.read_log();
    ASSERT_TRUE(program_in_front()) << "the program's window did not come up";

    // A native window comes up over the server's and has the focus.
    const auto log = gnome.dir() / "clip-native.jsonl";
    DesktopChild window(gnome, "event-window", {log.string(), "--id", "org.example.ClipNative"});
    ASSERT_TRUE(window_logged(log, "\"display\": \"GdkWaylandDisplay\"")) << "the native window did not start";
    ASSERT_TRUE(window_logged(log, "\"ev\": \"active\""));

    const std::string text = "do celular: açaí ✓";
    const std::size_t log_at = box.read_log().size();
    for (const auto& f : peer::fragments(41, text)) phone.udp.send(cipher->seal(sealed_clip_text, f));
    ASSERT_TRUE(server.wait_for_log("[CLIP] celular -> PC (18 caracteres, ok)", 30s, log_at)) << box.read_log();

    // What a user pastes there.
    ASSERT_TRUE(gnome.input({"combo Control_L+v"}));
    EXPECT_TRUE(window_logged(log, "\"ev\": \"entry\"", 30s)) << "nothing was pasted";
    EXPECT_TRUE(window_logged(log, "\"text\": \"" + text + "\"", 5s)) << read_file(log);
}

TEST(GnomeQtPlatform, APlatformTheUserSetIsKeptAndWaylandServesWhereXDoesNotAnswer) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    struct Case {
        const char* what;
        const char* qt_platform;  // as the user set it, "" when unset
        const char* display;      // none: the session's
        const char* logged;
    };
    const Case cases[] = {
        {"the user's Wayland", "wayland", nullptr, "[UI] plataforma Qt: wayland\n"},
        {"an X display that does not answer", "", ":99", "[UI] plataforma Qt: wayland (o Xwayland não respondeu)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        on_desktop(box, gnome, c.qt_platform);
        if (c.display) box.set_env("DISPLAY", c.display);
        Server server(box);
        ASSERT_TRUE(server.wait_ready()) << box.read_log();
        EXPECT_NE(box.read_log().find(c.logged), std::string::npos) << box.read_log();
        server.stop();
    }
}

}  // namespace gnome_qt_platform
}  // namespace torvi::e2e
