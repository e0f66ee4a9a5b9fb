// The window's Qt platform on GNOME on Wayland, where Qt 6's Wayland plugin
// is installed: started as a login starts it, the program takes Xwayland's
// X11, whose clipboard a phone's text reaches while a native window has the
// focus; a platform the user set stays.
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

TEST(GnomeQtPlatform, APlatformTheUserSetIsKept) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    Sandbox box;
    on_desktop(box, gnome, "wayland");
    Server server(box);
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    const std::string log = box.read_log();
    EXPECT_NE(log.find("[UI] plataforma Qt: wayland\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("escolhida"), std::string::npos) << log;
}

}  // namespace gnome_qt_platform
}  // namespace torvi::e2e
