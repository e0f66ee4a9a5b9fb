// A click on one of the program's toasts on GNOME brings its window to the
// front, rather than the Shell's own notice that the window is ready.
#include "e2e/linked_phone.hpp"
#include "need.hpp"
#include "on_desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace torvi::e2e {
namespace {

constexpr std::uint8_t notification_posted = 11;
constexpr std::uint8_t takes_replies = 0x01, call = 0x04, has_key = 0x08;

// A phone notification as the phone posts it, with its key and buttons.
peer::Bytes posted(std::uint8_t flags, const std::string& app, const std::string& title, const std::string& text,
                   const std::string& key, const std::vector<std::string>& buttons = {}) {
    peer::Bytes p{static_cast<std::uint8_t>(flags | has_key)};
    for (const auto& s : {app, title, text, key}) peer::put_str(p, s);
    p.push_back(static_cast<std::uint8_t>(buttons.size()));
    for (const auto& b : buttons) peer::put_str(p, b);
    return p;
}

TEST(GnomeToast, AClickOnAToastBringsTheWindowForward) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    install_launcher(std::getenv("XDG_DATA_HOME"));
    int n = 0;
    // On X11 through Xwayland. GNOME 43 hands over no activation token with a
    // click, and without one Qt's Wayland platform cannot take the focus.
    for (const std::string platform : {"xcb"}) {
        SCOPED_TRACE("QT_QPA_PLATFORM=" + platform);
        LinkedPhone l;
        on_desktop(l.box, gnome, platform);
        install_launcher(l.box.root() / "data");
        ASSERT_NO_FATAL_FAILURE(l.start());
        ASSERT_TRUE(l.server->wait_for_log("[UI] pronto", 60s)) << l.box.read_log();
        ASSERT_TRUE(program_in_front()) << "the program's window did not come up";
        // Another program in front of the window, with the focus.
        const fs::path window_log = gnome.dir() / ("toast-window-" + platform + ".jsonl");
        testx::KitTool window(gnome, "event-window", {window_log.string()});
        ASSERT_TRUE(window.running());
        ASSERT_TRUE(file_has_line(window_log, "\"value\": true", 60s)) << "the other program has no focus";

        // A message that takes replies: GNOME has no reply box, so the toast
        // opens its conversation in the window.
        const std::string text = "chegou " + std::to_string(++n);
        ASSERT_TRUE(l.link->send(notification_posted, posted(takes_replies, "Zap", "Ana", text, "zap|" + std::to_string(n))));
        std::string out;
        ASSERT_EQ(gnome.run_tool("shell-notice", {"wait", text, "--timeout", "60", "--click"}, &out), 0) << out;

        // The Shell names the focused program in its top bar; where the window
        // asked for the focus in vain, it says that the window is ready.
        out.clear();
        EXPECT_EQ(gnome.run_tool("shell-notice", {"focus", "Torvi Server", "--timeout", "30"}, &out), 0) << out;
    }
}

// GNOME keeps a critical toast on screen until it is dismissed, and every
// later toast waits behind it: a ringing call's toast must not be one.
TEST(GnomeToast, ACallsToastDoesNotHoldBackTheNextToast) {
    testx::GnomeSession gnome;
    TORVI_NEED(gnome);
    install_launcher(std::getenv("XDG_DATA_HOME"));
    LinkedPhone l;
    on_desktop(l.box, gnome);
    install_launcher(l.box.root() / "data");
    ASSERT_NO_FATAL_FAILURE(l.start());
    ASSERT_TRUE(l.server->wait_for_log("[UI] pronto", 60s)) << l.box.read_log();

    // The pointer away from the banners: one under it keeps its banner up.
    ASSERT_TRUE(gnome.input({"abs 640 500"}));
    ASSERT_TRUE(l.link->send(notification_posted, posted(call, "Telefone", "Ana", "chamada recebida", "call|1", {"Atender"})));
    std::string out;
    ASSERT_EQ(gnome.run_tool("shell-notice", {"wait", "chamada recebida", "--timeout", "60"}, &out), 0) << out;

    ASSERT_TRUE(l.link->send(notification_posted, posted(takes_replies, "Zap", "Bia", "depois da chamada", "zap|2")));
    // The user is active meanwhile (the tool moves the pointer): GNOME then
    // lets a banner go after a few seconds, the next one comes.
    out.clear();
    EXPECT_EQ(gnome.run_tool("shell-notice", {"wait", "depois da chamada", "--timeout", "60"}, &out), 0) << out;
}

}  // namespace
}  // namespace torvi::e2e
