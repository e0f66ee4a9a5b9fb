// An idle server sleeps: no worker polls, with no phone and with a linked
// phone that streams nothing, beside a real sound server. Every thread's
// voluntary switches are counted as they come, and the bounds are the goals
// themselves: a timer of 250 ms left running anywhere exceeds them. Each server runs from a folder of its own: the program
// watches its folder for the phone app's package, and a build folder is
// written by whatever else builds or installs beside the test.
#include "harness.hpp"
#include "linked_phone.hpp"
#include "session_programs.hpp"
#include "xdisplay.hpp"

#include "support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using torvi::testing::PulseDaemon;

namespace {

// Voluntary context switches per thread: each one is a thread going to
// sleep, to be woken later. A busy machine's preemptions are involuntary and
// not counted, and a thread that waits on nothing gains none from the load.
std::map<std::string, std::uint64_t> switches(pid_t pid) {
    std::map<std::string, std::uint64_t> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(base.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(base + "/" + e->d_name + "/status");
        std::string line, name;
        std::uint64_t n = 0;
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) n += std::stoull(line.substr(line.find(':') + 1));
        }
        // Threads of one name are summed; the per-thread id keeps them apart here.
        out[name + "#" + e->d_name] += n;
    }
    ::closedir(d);
    return out;
}

// Read this often, a thread that lives shorter than the span (a sender of
// album art) is still counted.
constexpr auto sample_every = 100ms;

struct Rate {
    double all = 0;                         // switches a second, every thread
    std::string who;                        // each thread that switched, for the message
    std::map<std::string, double> by_name;  // threads of one name summed
};

// Every thread's voluntary switches a second over `span`, raw.
Rate switch_rate(pid_t pid, std::chrono::seconds span) {
    using clock = std::chrono::steady_clock;
    std::map<std::string, std::uint64_t> counted;
    auto before = switches(pid);
    const auto t0 = clock::now();
    auto now = t0;
    while (now < t0 + span) {
        std::this_thread::sleep_for(sample_every);
        auto after = switches(pid);
        now = clock::now();
        for (const auto& [name, n] : after) {
            const auto it = before.find(name);
            const std::uint64_t d = n - (it == before.end() ? 0 : it->second);
            if (d != 0) counted[name] += d;
        }
        before = std::move(after);
    }
    const double secs = std::chrono::duration<double>(now - t0).count();
    std::uint64_t total = 0;
    std::ostringstream who;
    std::map<std::string, double> by_name;
    for (const auto& [name, n] : counted) {
        total += n;
        by_name[name.substr(0, name.find('#'))] += static_cast<double>(n) / secs;
        who << "  " << name << ": " << n << " (" << static_cast<double>(n) / secs << " a second)\n";
    }
    who << "in all: " << total << " in " << secs << " s\n";
    return {static_cast<double>(total) / secs, who.str(), std::move(by_name)};
}

// The voluntary switches of one thread; none once it is gone.
std::optional<std::uint64_t> thread_switches(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoull(line.substr(line.find(':') + 1));
    return std::nullopt;
}

// The ids of the threads named `name`, oldest first.
std::vector<pid_t> threads_named(pid_t pid, const std::string& name) {
    std::vector<pid_t> out;
    for (const auto& [key, n] : switches(pid))
        if (key.substr(0, key.find('#')) == name) out.push_back(std::stoi(key.substr(key.find('#') + 1)));
    std::sort(out.begin(), out.end());
    return out;
}

// The window (the main thread) slept for two whole seconds: what it shows
// stopped changing.
bool window_settles(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto window = thread_switches(pid, pid);
        if (!window) return false;
        std::this_thread::sleep_for(2s);
        if (thread_switches(pid, pid) == window) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

// After the phone went: its link's threads have ended, and the window (the
// main thread) then slept for two whole seconds, so the snapshot that shows
// the phone gone was sent and applied and nothing else comes.
bool settled_after_the_phone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!threads_named(pid, "torvi-link").empty() || !threads_named(pid, "torvi-link-write").empty())
        if (std::chrono::steady_clock::now() >= deadline) return false;
        else std::this_thread::sleep_for(sample_every);
    return window_settles(pid, deadline);
}

// The server's window on the test's X display.
void show_on(torvi::e2e::LinkedPhone& phone, const torvi::e2e::XDisplay& x) {
    phone.box.set_env("QT_QPA_PLATFORM", "xcb");
    phone.box.set_env("DISPLAY", x.name());
}

// A sound server of the test's own, as a desktop has one: a speaker as the
// default output, and no virtual microphone.
std::unique_ptr<PulseDaemon> sound_server() {
    return std::make_unique<PulseDaemon>("load-module module-null-sink sink_name=speaker rate=48000 channels=2\n"
                                         "set-default-sink speaker\n"
                                         "set-default-source speaker.monitor\n");
}

// Every thread's voluntary switches a second at most, alone and linked.
struct Bounds {
    double alone = 1.0, linked = 4.0;
    // Linked, of each thread of a name as well.
    std::vector<std::pair<std::string, double>> each = {};
};

// Alone (the phone gone), then linked to a phone that sends nothing but its
// pings.
void expect_asleep(torvi::e2e::LinkedPhone& phone, const Bounds& most = {}) {
    constexpr auto span = 20s;
    // A once-a-second wake-up may fall on both edges of the span.
    constexpr double edge = 1.0 / span.count();
    // No phone: the UDP session expires after 5 s of silence, the link goes.
    const std::size_t logged = phone.box.read_log().size();
    phone.link.reset();
    phone.tcp.reset();
    ASSERT_TRUE(phone.server->wait_for_log("o celular parou de responder", 20s, logged)) << phone.box.read_log();
    ASSERT_TRUE(settled_after_the_phone(phone.server->pid())) << "the phone's going did not settle";
    const auto alone = switch_rate(phone.server->pid(), span);
    EXPECT_LE(alone.all, most.alone + edge) << "alone, switches a second: " << alone.all << "\n" << alone.who;

    phone.udp.send(peer::audio_config({.version = "2.24.3"}));
    ASSERT_TRUE(phone.udp.wait_for(peer::type::pc_hello)) << phone.box.read_log();
    ASSERT_NO_FATAL_FAILURE(phone.relink());
    std::optional<torvi::e2e::Pinger> pings(std::in_place, phone.udp);
    std::this_thread::sleep_for(3s);
    const auto linked = switch_rate(phone.server->pid(), span);
    pings.reset();
    EXPECT_LE(linked.all, most.linked + edge) << "linked, switches a second: " << linked.all << "\n" << linked.who;
    for (const auto& [name, bound] : most.each) {
        const auto it = linked.by_name.find(name);
        const double rate = it == linked.by_name.end() ? 0.0 : it->second;
        EXPECT_LE(rate, bound + edge) << name << "\n" << linked.who;
    }
    std::cout << "switches a second: alone " << alone.all << ", linked " << linked.all << "\nalone:\n"
              << alone.who << "linked:\n" << linked.who;
}

// Waits for a file a helper makes once it is ready; false after a minute.
bool appears(const std::filesystem::path& p) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!std::filesystem::exists(p))
        if (std::chrono::steady_clock::now() > end) return false;
        else std::this_thread::sleep_for(20ms);
    return true;
}

}  // namespace

TEST(Idle, NoWorkerPollsWhileTheServerIsIdle) {
    const auto sound = sound_server();
    TORVI_NEED(*sound);
    torvi::e2e::LinkedPhone phone;
    phone.program = torvi::e2e::program_copy(phone.box.root() / "programa");
    // In the tray, as a server waits all day (minimised where the desktop has
    // no tray): a window off screen has no refresh.
    phone.server_args = {"--tray"};
    ASSERT_NO_FATAL_FAILURE(phone.start());
    expect_asleep(phone);
}

// Without a tray, closing the window minimises it; minimised, it sleeps as in
// the tray.
TEST(Idle, AWindowMinimisedOnAnX11DesktopSleepsLikeTheTray) {
    const auto sound = sound_server();
    TORVI_NEED(*sound);
    torvi::e2e::XDisplay x;
    TORVI_NEED(x);
    torvi::e2e::LinkedPhone phone;
    phone.program = torvi::e2e::program_copy(phone.box.root() / "programa");
    show_on(phone, x);
    ASSERT_NO_FATAL_FAILURE(phone.start());
    const auto win = x.find_window("Torvi Server", 60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    x.close(*win);
    expect_asleep(phone);
    EXPECT_TRUE(phone.server->running()) << "closing without a tray ended the program";
}

// Two media players on a session bus of the test's own, one playing: the
// media worker follows them by their signals; the minimised window sleeps as
// without them.
TEST(Idle, AMinimisedWindowWithMediaPlayersSleeps) {
    const auto sound = sound_server();
    TORVI_NEED(*sound);
    torvi::e2e::XDisplay x;
    TORVI_NEED(x);
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    torvi::e2e::Sandbox helpers;
    const auto socket = helpers.root() / "bus";
    const std::string address = "unix:path=" + socket.string();
    helpers.set_env("DBUS_SESSION_BUS_ADDRESS", address);
    torvi::e2e::Server bus(helpers, {"--session", "--nofork", "--address=" + address}, "/usr/bin/dbus-daemon");
    ASSERT_TRUE(appears(socket));
    // A player as python3-dbus makes one; it says it is on the bus in a file.
    const std::string player =
        "import dbus, dbus.service, dbus.mainloop.glib, sys\n"
        "from gi.repository import GLib\n"
        "dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)\n"
        "bus = dbus.SessionBus()\n"
        "class P(dbus.service.Object):\n"
        "    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='s', out_signature='a{sv}')\n"
        "    def GetAll(self, iface):\n"
        "        return {'PlaybackStatus': sys.argv[2], 'CanPlay': True, 'CanPause': True, 'Position': dbus.Int64(0),\n"
        "                'Metadata': dbus.Dictionary({'xesam:title': sys.argv[1]}, signature='sv')}\n"
        "p = P(bus, '/org/mpris/MediaPlayer2')\n"
        "name = dbus.service.BusName('org.mpris.MediaPlayer2.' + sys.argv[1], bus)\n"
        "open(sys.argv[3], 'w').close()\n"
        "GLib.MainLoop().run()\n";
    std::vector<std::unique_ptr<torvi::e2e::Sandbox>> boxes;
    std::vector<std::unique_ptr<torvi::e2e::Server>> players;
    for (const auto& [name, status] : {std::pair{"mpv", "Playing"}, std::pair{"vlc", "Paused"}}) {
        torvi::e2e::Sandbox& own = *boxes.emplace_back(std::make_unique<torvi::e2e::Sandbox>());
        own.set_env("DBUS_SESSION_BUS_ADDRESS", address);
        const auto ready = own.root() / "ready";
        players.push_back(std::make_unique<torvi::e2e::Server>(
            own, std::vector<std::string>{"-c", player, name, status, ready.string()}, "/usr/bin/python3"));
        ASSERT_TRUE(appears(ready)) << name;
    }
    torvi::e2e::LinkedPhone phone;
    phone.program = torvi::e2e::program_copy(phone.box.root() / "programa");
    show_on(phone, x);
    phone.box.set_env("DBUS_SESSION_BUS_ADDRESS", address);
    ASSERT_NO_FATAL_FAILURE(phone.start());
    ASSERT_TRUE(phone.server->wait_for_log("[MEDIA] mpv:")) << phone.box.read_log();
    const auto win = x.find_window("Torvi Server", 60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    x.close(*win);
    expect_asleep(phone, {.each = {{"torvi-media", 1.0}}});
}

// The same beside two real mpv players with their MPRIS plug-in, one playing
// and one paused, and playerctld following them, as on a desktop.
TEST(Idle, AMinimisedWindowBesideTwoMpvSleeps) {
    const auto sound = sound_server();
    TORVI_NEED(*sound);
    using torvi::e2e::installed;
    torvi::e2e::XDisplay x;
    TORVI_NEED(x);
    if (!installed("/usr/bin/mpv")) GTEST_SKIP() << "mpv (package mpv) is missing";
    if (!installed(torvi::e2e::mpris_plugin)) GTEST_SKIP() << "mpv's MPRIS plug-in (package mpv-mpris) is missing";
    if (!installed("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is missing";
    if (!installed("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg (package ffmpeg) is missing";
    torvi::e2e::Bus bus;
    const auto tone = torvi::e2e::tone_file(bus.box);
    ASSERT_FALSE(tone.empty()) << "ffmpeg made no file";
    torvi::e2e::Sandbox playerctld_box;
    playerctld_box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
    std::optional<torvi::e2e::Server> playerctld;
    if (installed("/usr/bin/playerctld")) playerctld.emplace(playerctld_box, std::vector<std::string>{"daemon"}, "/usr/bin/playerctld");
    torvi::e2e::Mpv playing(bus, "Tom A", tone);
    playing.bus_name = "org.mpris.MediaPlayer2.mpv";
    ASSERT_TRUE(torvi::e2e::Bus::eventually([&] { return bus.has_owner(playing.bus_name); }));
    torvi::e2e::Mpv paused(bus, "Tom B", tone);
    paused.bus_name = "org.mpris.MediaPlayer2.mpv.instance" + std::to_string(paused.process->pid());
    ASSERT_TRUE(torvi::e2e::Bus::eventually([&] { return bus.has_owner(paused.bus_name); }));
    playing.call(bus, "Play");
    ASSERT_TRUE(torvi::e2e::Bus::eventually([&] { return playing.status_is(bus, "Playing"); }));
    torvi::e2e::LinkedPhone phone;
    phone.program = torvi::e2e::program_copy(phone.box.root() / "programa");
    show_on(phone, x);
    phone.box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
    ASSERT_NO_FATAL_FAILURE(phone.start());
    ASSERT_TRUE(phone.server->wait_for_log("[MEDIA] mpv:")) << phone.box.read_log();
    const auto win = x.find_window("Torvi Server", 60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    x.close(*win);
    expect_asleep(phone, {.each = {{"torvi-media", 1.0}, {"torvi-mpris", 1.0}}});
}

// A shown window where nothing changes: the core sends it a snapshot only
// when one differs and the window applies each as it comes, so neither runs
// a quarter-second timer. The phone's latency stays the same, so its chart
// keeps its line as samples come.
TEST(Idle, AShownWindowWithNothingChangingSleeps) {
    const auto sound = sound_server();
    TORVI_NEED(*sound);
    torvi::e2e::XDisplay x;
    TORVI_NEED(x);
    torvi::e2e::LinkedPhone phone;
    phone.program = torvi::e2e::program_copy(phone.box.root() / "programa");
    show_on(phone, x);
    ASSERT_NO_FATAL_FAILURE(phone.start());
    ASSERT_TRUE(x.find_window("Torvi Server", 60s)) << "no window on " << x.name();
    expect_asleep(phone);
}
