// The real program beside Debian's own desktop programs, each on a session
// bus of the test's own: media players with their MPRIS plug-in, and a
// StatusNotifier watcher with a host, and the notification services dunst
// and xfce4-notifyd. Each test skips only when its program is not installed.
#include "harness.hpp"
#include "linked_phone.hpp"
#include "session_programs.hpp"
#include "status_notifier.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using torvi::e2e::Bus;
using torvi::e2e::installed;
using torvi::e2e::mpris_plugin;
using torvi::e2e::Mpv;

// Two mpv players are played and paused in turn while no phone is linked;
// the phone that links afterwards is shown the one used last, the one
// playerctld picks too, under the player's name and never playerctld's.
// Both orders, so that neither bus-name order nor start order can pass for
// the order of use.
TEST(DebianPrograms, ThePhoneGetsTheMpvUsedLastBeforeItLinked) {
    if (!installed("/usr/bin/mpv")) GTEST_SKIP() << "mpv (package mpv) is missing";
    if (!installed(mpris_plugin)) GTEST_SKIP() << "mpv's MPRIS plug-in (package mpv-mpris) is missing";
    if (!installed("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    if (!installed("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg (package ffmpeg) is missing";
    const torvi::e2e::Sandbox media;
    const auto tone = torvi::e2e::tone_file(media);
    ASSERT_FALSE(tone.empty()) << "ffmpeg made no file";
    for (const bool first_started_last : {true, false}) {
        SCOPED_TRACE(first_started_last ? "the first started used last" : "the second started used last");
        Bus bus;
        const torvi::e2e::SignalLog signals(bus);
        std::optional<torvi::e2e::Server> playerctld;
        torvi::e2e::Sandbox playerctld_box;
        if (installed("/usr/bin/playerctld")) {
            playerctld_box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
            playerctld.emplace(playerctld_box, std::vector<std::string>{"daemon"}, "/usr/bin/playerctld");
            ASSERT_TRUE(Bus::eventually([&] { return bus.has_owner("org.mpris.MediaPlayer2.playerctld"); }));
        }
        // mpv-mpris names the first player "mpv" and any other "mpv.instance<pid>".
        Mpv a(bus, "Tom A", tone);
        a.bus_name = "org.mpris.MediaPlayer2.mpv";
        ASSERT_TRUE(Bus::eventually([&] { return bus.has_owner(a.bus_name); })) << "mpv A is not on the bus";
        Mpv b(bus, "Tom B", tone);
        b.bus_name = "org.mpris.MediaPlayer2.mpv.instance" + std::to_string(b.process->pid());
        ASSERT_TRUE(Bus::eventually([&] { return bus.has_owner(b.bus_name); })) << "mpv B is not on the bus";

        torvi::e2e::LinkedPhone phone;
        phone.box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
        phone.server_args = {"--tray"};
        // The server runs while the players are used, the phone not there yet.
        ASSERT_NO_FATAL_FAILURE(phone.start_paired());
        ASSERT_TRUE(phone.server->wait_for_log("[MEDIA] MPRIS no barramento de sessão: ok", 60s)) << phone.box.read_log();
        const Mpv& used_first = first_started_last ? b : a;
        const Mpv& used_last = first_started_last ? a : b;
        for (const Mpv* p : {&used_first, &used_last}) {
            ASSERT_TRUE(p->use(bus, signals)) << p->bus_name << " did not signal its playing and pausing";
        }
        if (playerctld) {
            const auto names = bus.property("org.mpris.MediaPlayer2.playerctld", "/org/mpris/MediaPlayer2",
                                             "com.github.altdesktop.playerctld", "PlayerNames");
            const auto first = names.find("string \"");
            ASSERT_NE(first, std::string::npos) << names;
            EXPECT_EQ(names.substr(first + 8, names.find('"', first + 8) - first - 8), used_last.bus_name)
                << "playerctld: " << names;
        }
        ASSERT_NO_FATAL_FAILURE(phone.come());
        // The first state the phone is told names a player, and it is the last used.
        std::optional<peer::MediaState> shown;
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!shown && std::chrono::steady_clock::now() < end)
            if (const auto d = phone.udp.wait_for(peer::type::media_state, 1s))
                if (auto m = peer::parse_media_state(*d); m && !m->title.empty()) shown = std::move(m);
        ASSERT_TRUE(shown) << "no player shown to the phone\n" << phone.box.read_log();
        EXPECT_EQ(shown->title, used_last.title) << phone.box.read_log();
        // playerctld's own name mirrors the player used last; it is no player of its own.
        EXPECT_EQ(shown->app, "mpv");
        EXPECT_EQ(shown->playback, 2) << "paused";
        std::cout << "phone shown: " << shown->app << " \"" << shown->title << "\" (playback " << int(shown->playback)
                  << ")\n";
    }
}

// A phone's notification that takes replies reaches dunst 1.9 as the
// program's own (its desktop entry), and dunst's menu offers "Responder…"
// and "Abrir", no blank entry. dunst runs a script for each notification
// and hands its menu to a "dmenu" of the test's own.
TEST(DebianPrograms, DunstShowsThePhonesNotificationAsTheProgramsWithItsActions) {
    if (!installed("/usr/bin/dunst")) GTEST_SKIP() << "dunst (package dunst) is missing";
    if (!installed("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    torvi::e2e::XDisplay x;
    TORVI_NEED(x);
    Bus bus;
    torvi::e2e::Sandbox dunst_box;
    const auto dir = dunst_box.root();
    const auto seen = dir / "seen", menu = dir / "menu";
    auto script = [](const std::filesystem::path& p, const std::string& body) {
        {
            std::ofstream(p) << "#!/bin/sh\n" << body;
        }
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
    };
    // One file for each notification, whole once it is there.
    std::filesystem::create_directories(seen);
    script(dir / "seen.sh", "cd '" + seen.string() + "' && env | grep '^DUNST_' | sort > .$DUNST_ID && mv .$DUNST_ID $DUNST_ID\n");
    // What a menu shows comes in on standard input; nothing is chosen.
    script(dir / "menu.sh", "cat > '" + menu.string() + ".part' && mv '" + menu.string() + ".part' '" + menu.string() + "'\n");
    std::ofstream(dir / "dunstrc") << "[global]\ndmenu = " << (dir / "menu.sh").string()
                                   << "\n[seen]\nappname = \"*\"\nscript = " << (dir / "seen.sh").string() << "\n";
    dunst_box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
    dunst_box.set_env("DISPLAY", x.name());
    torvi::e2e::Server dunst(dunst_box, {"-config", (dir / "dunstrc").string()}, "/usr/bin/dunst");
    ASSERT_TRUE(Bus::eventually([&] { return bus.has_owner("org.freedesktop.Notifications"); })) << "dunst is not up";

    torvi::e2e::LinkedPhone phone;
    phone.box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
    phone.use_display(x.name());
    // Installed, as the launcher names it; a desktop entry no service can
    // find is not sent.
    const auto entry = phone.box.root() / "data" / "applications" / "app.torvi.Server.desktop";
    std::filesystem::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Torvi Server\nExec=torvi-server\n";
    ASSERT_NO_FATAL_FAILURE(phone.start());
    ASSERT_TRUE(phone.link->send(11, peer::replyable_notification("Zap", "Ana", "chegou", "zap|7")));
    std::string env;
    auto shown = [&] {
        for (const auto& e : std::filesystem::directory_iterator(seen))
            if (e.path().filename().string()[0] != '.')
                if (auto t = torvi::e2e::read_file(e.path()); t.find("DUNST_SUMMARY=Ana\n") != std::string::npos) {
                    env = std::move(t);
                    return true;
                }
        return false;
    };
    ASSERT_TRUE(Bus::eventually(shown)) << phone.box.read_log();
    std::cout << "dunst ran its script with:\n" << env;
    EXPECT_NE(env.find("DUNST_DESKTOP_ENTRY=app.torvi.Server\n"), std::string::npos) << env;
    EXPECT_NE(env.find("DUNST_BODY=chegou\n"), std::string::npos) << env;

    const std::string context = "DBUS_SESSION_BUS_ADDRESS='" + bus.address + "' dunstctl context >/dev/null 2>&1";
    ASSERT_EQ(std::system(context.c_str()), 0);
    ASSERT_TRUE(Bus::eventually([&] { return std::filesystem::exists(menu); })) << "dunst showed no menu";
    const std::string listed = torvi::e2e::read_file(menu);
    std::cout << "dunst's menu:\n" << listed << "\n";
    EXPECT_NE(listed.find("#Responder… (Ana)"), std::string::npos) << listed;
    EXPECT_NE(listed.find("#Abrir (Ana)"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("# (Ana)"), std::string::npos) << "a blank entry\n" << listed;
}

namespace {

// xfce4-notifyd 0.7.3 on an X server and a session bus of the test's own,
// and a linked phone whose window and toasts go there. The toast is read
// back with tesseract from the screen's top right corner, where
// xfce4-notifyd puts it, right of the program's window: three times as
// large, as tesseract reads small text best.
class Xfce4Notifyd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path notifyd = "/usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd";
        if (!installed(notifyd)) GTEST_SKIP() << "xfce4-notifyd (package xfce4-notifyd) is missing";
        if (!installed("/usr/bin/tesseract") || !installed("/usr/share/tesseract-ocr/5/tessdata/por.traineddata"))
            GTEST_SKIP() << "tesseract with Portuguese (packages tesseract-ocr, tesseract-ocr-por) is missing";
        if (!installed("/usr/bin/import")) GTEST_SKIP() << "import (package imagemagick) is missing";
        if (!installed("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
        TORVI_NEED(x);
        notifyd_box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
        notifyd_box.set_env("DISPLAY", x.name());
        service.emplace(notifyd_box, std::vector<std::string>{}, notifyd);
        ASSERT_TRUE(Bus::eventually([&] { return bus.has_owner("org.freedesktop.Notifications"); }))
            << "no xfce4-notifyd";
        phone.box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
        phone.use_display(x.name());
        ASSERT_NO_FATAL_FAILURE(phone.start());
        ASSERT_TRUE(phone.link->send(11, peer::replyable_notification("Zap", "Ana", "chegou", "zap|7")));
    }

    // Reads the corner until `done` takes what tesseract wrote (its text, or
    // its word boxes with `tsv`); false after a minute. Each reading is
    // bounded, so that an X server that stops answering fails the test.
    template <class F>
    bool read_corner_until(bool tsv, F done) {
        const auto shot = notifyd_box.root() / "screen.png";
        const std::string read_screen = "timeout 30 import -display '" + x.name() + "' -window root -crop 300x300+" +
                                        std::to_string(corner_left) + "+0 -resize 300% '" + shot.string() +
                                        "' && timeout 30 tesseract '" + shot.string() + "' '" + shot.string() +
                                        "' -l por" + (tsv ? " tsv" : "") + " >/dev/null 2>&1";
        return Bus::eventually([&] {
            ++readings;
            if (std::system(read_screen.c_str()) != 0) return ++failed_readings, false;
            return done(torvi::e2e::read_file(shot.string() + (tsv ? ".tsv" : ".txt")));
        });
    }

    static constexpr int corner_left = 980, scale = 3;
    torvi::e2e::XDisplay x;
    Bus bus;
    torvi::e2e::Sandbox notifyd_box;
    std::optional<torvi::e2e::Server> service;
    torvi::e2e::LinkedPhone phone;
    int readings = 0, failed_readings = 0;
};

}  // namespace

// xfce4-notifyd draws every labelled action as a button, the default one
// too: one button, "Responder…", and no "Abrir".
TEST_F(Xfce4Notifyd, DrawsOnlyTheReplyButton) {
    std::string text;
    ASSERT_TRUE(read_corner_until(false, [&](std::string got) {
        text = std::move(got);
        return text.find("chegou") != std::string::npos && text.find("Responder") != std::string::npos;
    })) << "the notification with its button is not on the screen (" << failed_readings << " of " << readings
        << " readings failed):\n" << text << phone.box.read_log();
    std::cout << "xfce4-notifyd showed:\n" << text;
    EXPECT_EQ(text.find("Abrir"), std::string::npos) << text;
}

// Its "Responder…" button opens the conversation with the keys in the reply
// field: a reply typed at once, with no click in the window, reaches the
// phone. The button is clicked where tesseract reads its word.
TEST_F(Xfce4Notifyd, TheReplyButtonLeavesTheKeysInTheReplyField) {
    const auto win = x.find_main_window(60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    std::optional<std::pair<int, int>> button;
    ASSERT_TRUE(read_corner_until(true, [&](const std::string& tsv) {
        std::istringstream rows(tsv);
        for (std::string row; std::getline(rows, row);) {
            std::vector<std::string> cells;
            std::istringstream split(row);
            for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
            if (cells.size() < 12 || !cells[11].starts_with("Responder")) continue;
            const int l = std::stoi(cells[6]), t = std::stoi(cells[7]), w = std::stoi(cells[8]), h = std::stoi(cells[9]);
            button = std::pair{corner_left + (l + w / 2) / scale, (t + h / 2) / scale};
            return true;
        }
        return false;
    })) << "no \"Responder…\" button on the screen\n" << phone.box.read_log();
    x.click(button->first, button->second);

    // The reply field of the Messages page wears the accent colour with the
    // focus, as in the Messages page's own test.
    const int pane_column = win->x + 212 + 324 + 100;
    ASSERT_TRUE(Bus::eventually([&] {
        int edges = 0;
        for (const auto px : x.column(pane_column, win->y, win->y + win->height))
            edges += torvi::e2e::near_colour(px, 0x22D3EE, 6) ? 1 : 0;
        return edges >= 2;
    })) << "no focused reply field after the button\n" << phone.box.read_log();
    x.type(*win, "oi\n");
    const auto reply = phone.link->recv_kind(0x0F);
    ASSERT_TRUE(reply) << phone.box.read_log();
    peer::Bytes want;
    peer::put_str(want, "zap|7");
    peer::put_str(want, "oi");
    EXPECT_EQ(*reply, want);
    phone.server->stop();
}

namespace {

// A property of a window ("-root" or "-id 0x…") as xprop prints it.
std::string property(const std::string& display, const std::string& window, const std::string& name) {
    std::string out;
    if (FILE* p = ::popen(("xprop -display '" + display + "' " + window + " " + name + " 2>/dev/null").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}
std::string root_property(const std::string& display, const std::string& name) {
    return property(display, "-root", name);
}

// The windows of an xprop window list ("… # 0x400006, 0x600003"), in order.
std::vector<unsigned long> windows_of(const std::string& line) {
    std::vector<unsigned long> out;
    for (auto at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2))
        out.push_back(std::stoul(line.substr(at), nullptr, 16));
    return out;
}
unsigned long last_window(const std::string& line) {
    const auto all = windows_of(line);
    return all.empty() ? 0 : all.back();
}

// The window manager's client with this title.
unsigned long client_named(const std::string& display, const std::string& title) {
    for (const auto w : windows_of(root_property(display, "_NET_CLIENT_LIST"))) {
        char id[32];
        std::snprintf(id, sizeof id, "-id 0x%lx", w);
        if (property(display, id, "WM_NAME").find("\"" + title + "\"") != std::string::npos) return w;
    }
    return 0;
}

// Polls until `state` holds, then reads it again for a settle time: a state
// that a step queued earlier undoes does not pass.
template <class F>
bool settles(F state) {
    if (!Bus::eventually(state)) return false;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end) {
        if (!state()) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// openbox on a private Xvfb with a session bus, where the test starts
// status-notifier-watcher and a host when it wants them.
struct SniDesk {
    // The program that is not installed, if one is.
    static std::string missing() {
        if (!installed(torvi::e2e::sni_watcher))
            return "status-notifier-watcher (package haskell-status-notifier-item-utils) is missing";
        if (!installed("/usr/bin/dbus-daemon")) return "dbus-daemon (package dbus) is missing";
        if (!installed("/usr/bin/openbox")) return "openbox (package openbox) is missing";
        if (!installed("/usr/bin/xprop")) return "xprop (package x11-utils) is missing";
        return {};
    }

    torvi::e2e::XDisplay x;
    Bus bus;
    torvi::e2e::Sandbox helpers, box;
    std::unique_ptr<torvi::e2e::Server> wm, watcher, host;

    // False when openbox did not come up.
    bool start() {
        for (auto* b : {&helpers, &box}) {
            b->set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
            b->set_env("DISPLAY", x.name());
        }
        box.set_env("QT_QPA_PLATFORM", "xcb");
        wm = std::make_unique<torvi::e2e::Server>(helpers, std::vector<std::string>{"--sm-disable"}, "/usr/bin/openbox");
        return Bus::eventually(
            [&] { return root_property(x.name(), "_NET_SUPPORTING_WM_CHECK").find("0x") != std::string::npos; });
    }
    bool start_watcher() { return (watcher = torvi::e2e::start_sni_watcher(helpers, bus)) != nullptr; }
    bool start_host(bool until_an_item = false) {
        return (host = torvi::e2e::start_sni_host(helpers, bus, until_an_item)) != nullptr;
    }

    unsigned long window() const { return client_named(x.name(), "Torvi Server"); }
    std::string wm_state(unsigned long w) const {
        char id[32];
        std::snprintf(id, sizeof id, "-id 0x%lx", w);
        return property(x.name(), id, "WM_STATE") + property(x.name(), id, "_NET_WM_STATE");
    }
    // Managed, in its normal state and with the focus.
    bool window_in_front() const {
        const unsigned long w = window();
        return w && wm_state(w).find("window state: Normal") != std::string::npos &&
               wm_state(w).find("_NET_WM_STATE_HIDDEN") == std::string::npos &&
               last_window(root_property(x.name(), "_NET_ACTIVE_WINDOW")) == w;
    }
    std::string says() const {
        const unsigned long w = window();
        return (w ? wm_state(w) : std::string("the window is not managed\n")) + box.read_log();
    }
};

}  // namespace

// A StatusNotifier host that ends while the watcher stays (the watcher sends
// no signal for it) brings the hidden window back in front, not iconic, and
// it stays there: once the program is up, and at once as its icon is listed,
// before the first refresh of the window.
TEST(DebianPrograms, TheWindowComesBackWhenTheStatusNotifierHostEnds) {
    if (const std::string why = SniDesk::missing(); !why.empty()) GTEST_SKIP() << why;
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "the host ends as the icon is listed" : "the host ends once the program is up");
        SniDesk desk;
        TORVI_NEED(desk.x);
        ASSERT_TRUE(desk.start()) << "openbox is not up";
        ASSERT_TRUE(desk.start_watcher());
        ASSERT_TRUE(desk.start_host(early)) << "the host did not register with the watcher";

        torvi::e2e::Server server(desk.box, {"--tray"});
        ASSERT_TRUE(server.wait_ready()) << desk.box.read_log();
        if (!early) {
            ASSERT_TRUE(Bus::eventually([&] { return !torvi::e2e::first_sni_item(desk.bus).empty(); }))
                << "no item registered";
            EXPECT_EQ(desk.box.read_log().find("nenhuma área de notificação"), std::string::npos)
                << desk.box.read_log();
            EXPECT_EQ(desk.window(), 0u) << "the window is not in the tray";
            desk.host.reset();
        }
        ASSERT_TRUE(Bus::eventually([&] { return !torvi::e2e::sni_host_registered(desk.bus); }))
            << "the watcher still counts the host";
        EXPECT_TRUE(desk.bus.has_owner("org.kde.StatusNotifierWatcher"));
        ASSERT_TRUE(server.wait_for_log("[UI] a área de notificação sumiu", 60s)) << desk.box.read_log();
        EXPECT_TRUE(settles([&] { return desk.window_in_front(); })) << desk.says();
    }
}

// Started with --tray before the host, as a login whose autostart is
// quicker than its panel, with the watcher before it or after it too: the
// program's icon is listed once the host comes; closing the window then
// hides it to the tray, a click on the icon brings it back, and the icon's
// menu is the tray's.
TEST(DebianPrograms, AStatusNotifierHostThatComesLaterShowsTheIcon) {
    if (const std::string why = SniDesk::missing(); !why.empty()) GTEST_SKIP() << why;
    for (const bool watcher_first : {false, true}) {
        SCOPED_TRACE(watcher_first ? "the watcher before the program" : "the watcher after the program");
        SniDesk desk;
        TORVI_NEED(desk.x);
        ASSERT_TRUE(desk.start()) << "openbox is not up";
        if (watcher_first) {
            ASSERT_TRUE(desk.start_watcher());
        }
        torvi::e2e::Server server(desk.box, {"--tray"});
        ASSERT_TRUE(server.wait_ready()) << desk.box.read_log();
        EXPECT_TRUE(server.wait_for_log("nenhuma área de notificação")) << desk.box.read_log();

        if (!watcher_first) {
            ASSERT_TRUE(desk.start_watcher());
        }
        ASSERT_TRUE(desk.start_host()) << "the host did not register with the watcher";
        std::string item;
        ASSERT_TRUE(Bus::eventually([&] { return !(item = torvi::e2e::first_sni_item(desk.bus)).empty(); }))
            << "no item registered\n" << desk.box.read_log();
        EXPECT_NE(desk.bus.property(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Title")
                      .find("Torvi Server"),
                  std::string::npos);

        EXPECT_EQ(desk.box.run({}).exit_code, 0);
        ASSERT_TRUE(settles([&] { return desk.window_in_front(); })) << desk.says();
        desk.x.close(torvi::e2e::XDisplay::Rect{0, 0, 0, 0, desk.window()});
        EXPECT_TRUE(settles([&] { return desk.window() == 0; })) << "not hidden to the tray: " << desk.says();
        torvi::e2e::activate_sni_item(desk.bus, item);
        EXPECT_TRUE(settles([&] { return desk.window_in_front(); })) << desk.says();

        ASSERT_TRUE(torvi::e2e::click_sni_menu(desk.bus, item, "Sair")) << torvi::e2e::sni_menu(desk.bus, item);
        EXPECT_EQ(server.wait_exit(60s), std::optional<int>(0)) << desk.box.read_log();
    }
}

// Under openbox, another start of the program brings its window forward
// though it is shown, behind another program's window.
TEST(DebianPrograms, AnotherStartRaisesTheWindowFromBehindOthersOnOpenbox) {
    if (!installed("/usr/bin/openbox")) GTEST_SKIP() << "openbox (package openbox) is missing";
    if (!installed("/usr/bin/xmessage") || !installed("/usr/bin/xprop"))
        GTEST_SKIP() << "xmessage and xprop (package x11-utils) are missing";
    torvi::e2e::XDisplay x;
    TORVI_NEED(x);
    torvi::e2e::Sandbox desk;
    desk.set_env("DISPLAY", x.name());
    torvi::e2e::Server wm(desk, {"--sm-disable"}, "/usr/bin/openbox");
    ASSERT_TRUE(Bus::eventually([&] { return !root_property(x.name(), "_NET_SUPPORTING_WM_CHECK").empty() &&
                                             root_property(x.name(), "_NET_SUPPORTING_WM_CHECK").find("0x") !=
                                                 std::string::npos; }))
        << "openbox is not up";
    torvi::e2e::Sandbox box;
    box.set_env("QT_QPA_PLATFORM", "xcb");
    box.set_env("DISPLAY", x.name());
    torvi::e2e::Server server(box);
    ASSERT_TRUE(server.wait_ready()) << box.read_log();
    unsigned long ours = 0;
    auto active = [&] { return last_window(root_property(x.name(), "_NET_ACTIVE_WINDOW")); };
    ASSERT_TRUE(Bus::eventually([&] { return (ours = client_named(x.name(), "Torvi Server")) && active() == ours; }))
        << "the window never had the focus";

    torvi::e2e::Server other(desk, {"-geometry", "1280x800+0+0", "in front"}, "/usr/bin/xmessage");
    ASSERT_TRUE(Bus::eventually([&] { return active() != ours && active() != 0; })) << "xmessage took no focus";
    const auto again = box.run({});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(Bus::eventually([&] {
        return active() == ours && last_window(root_property(x.name(), "_NET_CLIENT_LIST_STACKING")) == ours;
    })) << "active " << std::hex << active() << ", ours " << ours << "\n" << box.read_log();
}
