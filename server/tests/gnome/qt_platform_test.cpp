// The window's Qt platform on GNOME on Wayland, where Qt 6's Wayland plugin
// is installed: started as a login starts it, the program takes Xwayland's
// X11, whose clipboard a phone's text reaches while a native window has the
// focus; a platform the user set stays, and Wayland serves where X fails;
// under Qt's Wayland the laser card and the clipboard say what is true.
#include "desktop_child.hpp"
#include "need.hpp"
#include "phone_on_desktop.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace torvi::e2e {
namespace gnome_qt_platform {

constexpr std::uint8_t sealed_clip_text = 2;

// Whether the screen shows `text` within `limit`, as tesseract reads a
// picture of it in Portuguese (light on dark: turned over and enlarged
// first); `input` is given before each picture. The last picture stays in
// the session's folder as `name`.
bool screen_shows(const testx::GnomeSession& gnome, const std::vector<std::string>& input, const std::string& text,
                  const std::string& name, std::chrono::seconds limit) {
    const auto shot = (gnome.dir() / (name + ".png")).string();
    const auto read = (gnome.dir() / (name + "-read.png")).string();
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (gnome.input(input) && gnome.run_tool("screen-shot", {shot}) == 0 &&
            command_output("convert '" + shot + "' -negate -resize 200% '" + read + "' && OMP_THREAD_LIMIT=1 tesseract '" +
                           read + "' - -l por 2>/dev/null")
                    .find(text) != std::string::npos)
            return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The clipboard texts the phone got in `span`.
int clip_texts_within(const PhoneOnDesktop& phone, peer::PhoneCipher& cipher, std::chrono::milliseconds span) {
    int n = 0;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        const auto d = phone.udp.wait_for(peer::type::sealed, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  end - std::chrono::steady_clock::now()));
        if (!d) break;
        const auto opened = cipher.open(*d);
        if (opened && opened->first == sealed_clip_text) ++n;
    }
    return n;
}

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

// Under Qt's Wayland platform, the user's choice: the laser card says that no
// dot is drawn. GNOME takes a clipboard only from the window with the
// keyboard's focus: a phone's text placed while another window has it is
// told failed, the PC's older text stays and is not sent over the phone's;
// with the focus the phone's text is placed.
TEST(GnomeQtPlatform, UnderQtWaylandTheLaserCardAndThePhonesTextSayWhatIsTrue) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    // A text copied on the PC before the program starts.
    const auto older_log = gnome.dir() / "clip-older.jsonl";
    DesktopChild older(gnome, "event-window", {older_log.string(), "--id", "org.example.ClipOlder"});
    ASSERT_TRUE(window_logged(older_log, "\"ev\": \"active\""));
    ASSERT_TRUE(gnome.input({"type older", "combo Control_L+a", "combo Control_L+c"}));
    ASSERT_TRUE(window_logged(older_log, "\"text\": \"older\""));

    PhoneOnDesktop phone(gnome, "wayland");
    const auto cipher = phone.start_sealed();
    ASSERT_TRUE(cipher) << phone.box.read_log();
    const Sandbox& box = phone.box;
    Server& server = *phone.server;
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    ASSERT_NE(box.read_log().find("[UI] plataforma Qt: wayland\n"), std::string::npos) << box.read_log();

    // The program's new window has the focus: Ctrl+5 opens the Features page, whose
    // Presentation card is further down.
    EXPECT_TRUE(screen_shows(gnome, {"combo Control_L+5", "abs 600 500", "wheel 10"}, "Sem laser com o Qt em Wayland", "features", 60s))
        << "the laser card does not say it; see " << (gnome.dir() / "features.png");

    // Another window takes the focus: the phone's text is refused.
    const auto paste_log = gnome.dir() / "clip-paste.jsonl";
    auto paste = std::make_unique<DesktopChild>(gnome, "event-window",
                                                std::vector<std::string>{paste_log.string(), "--id", "org.example.ClipPaste"});
    ASSERT_TRUE(window_logged(paste_log, "\"ev\": \"active\""));
    (void)clip_texts_within(phone, *cipher, 1s);
    std::size_t log_at = box.read_log().size();
    for (const auto& f : peer::fragments(41, "do celular")) phone.udp.send(cipher->seal(sealed_clip_text, f));
    ASSERT_TRUE(server.wait_for_log("[CLIP] celular -> PC (10 caracteres, falhou)", 30s, log_at)) << box.read_log();
    EXPECT_EQ(clip_texts_within(phone, *cipher, 3s), 0) << "the PC's older text went over the phone's";
    ASSERT_TRUE(gnome.input({"combo Control_L+v"}));
    EXPECT_TRUE(window_logged(paste_log, "\"text\": \"older\"", 30s)) << read_file(paste_log);

    // Back in front, the program places the phone's next text.
    paste.reset();
    log_at = box.read_log().size();
    for (const auto& f : peer::fragments(42, "do celular 2")) phone.udp.send(cipher->seal(sealed_clip_text, f));
    ASSERT_TRUE(server.wait_for_log("[CLIP] celular -> PC (12 caracteres, ok)", 30s, log_at)) << box.read_log();
    const auto again_log = gnome.dir() / "clip-again.jsonl";
    DesktopChild again(gnome, "event-window", {again_log.string(), "--id", "org.example.ClipAgain"});
    ASSERT_TRUE(window_logged(again_log, "\"ev\": \"active\""));
    ASSERT_TRUE(gnome.input({"combo Control_L+v"}));
    EXPECT_TRUE(window_logged(again_log, "\"text\": \"do celular 2\"", 30s)) << read_file(again_log);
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
