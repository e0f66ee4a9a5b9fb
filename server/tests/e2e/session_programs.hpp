// A session bus of a test's own and Debian's programs on it, started as a
// desktop would start them.
#pragma once

#include "harness.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace torvi::e2e {

using namespace std::chrono_literals;

inline bool installed(const std::filesystem::path& p) { return std::filesystem::exists(p); }

// A session bus and the environment of a helper program on it.
struct Bus {
    Sandbox box;
    std::string address;
    std::unique_ptr<Server> daemon;

    Bus() {
        const auto socket = box.root() / "bus";
        address = "unix:path=" + socket.string();
        box.set_env("DBUS_SESSION_BUS_ADDRESS", address);
        daemon = std::make_unique<Server>(
            box, std::vector<std::string>{"--session", "--nofork", "--address=" + address}, "/usr/bin/dbus-daemon");
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    }

    // What a dbus-send call printed; the arguments are the test's own words.
    std::string send(const std::string& args) const {
        const std::string line = "DBUS_SESSION_BUS_ADDRESS='" + address + "' dbus-send --session " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = ::popen(line.c_str(), "r")) {
            char buf[512];
            while (std::fgets(buf, sizeof buf, p)) out += buf;
            ::pclose(p);
        }
        return out;
    }
    std::string property(const std::string& dest, const std::string& path, const std::string& iface,
                         const std::string& name) const {
        return send("--print-reply --dest=" + dest + " " + path + " org.freedesktop.DBus.Properties.Get string:" + iface +
                    " string:" + name);
    }
    bool has_owner(const std::string& name) const {
        return send("--print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:" + name)
                   .find("boolean true") != std::string::npos;
    }
    std::string owner(const std::string& name) const {
        const std::string out =
            send("--print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner string:" + name);
        const auto q = out.find("string \"");
        return q == std::string::npos ? std::string() : out.substr(q + 8, out.find('"', q + 8) - q - 8);
    }
    // Waits up to a minute for `done`.
    template <class F>
    static bool eventually(F done) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done())
            if (std::chrono::steady_clock::now() > end) return false;
            else std::this_thread::sleep_for(50ms);
        return true;
    }
};

inline constexpr const char* mpris_plugin = "/usr/lib/mpv-mpris/mpris.so";

// The players' PropertiesChanged signals on a bus, as dbus-monitor prints them.
struct SignalLog {
    Sandbox box;
    std::unique_ptr<Server> monitor;

    explicit SignalLog(const Bus& bus) {
        box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
        monitor = std::make_unique<Server>(
            box, std::vector<std::string>{"--session", "type='signal',member='PropertiesChanged'"},
            "/usr/bin/dbus-monitor");
        (void)Bus::eventually([&] { return read_file(box.root() / "server.out").find("NameAcquired") != std::string::npos ||
                                           read_file(box.root() / "server.out").find("signal ") != std::string::npos; });
    }
    // How many signals from `sender` told this PlaybackStatus.
    std::size_t statuses(const std::string& sender, const std::string& status) const {
        const std::string text = read_file(box.root() / "server.out");
        std::size_t n = 0;
        for (std::size_t at = text.find("signal "); at != std::string::npos;) {
            const std::size_t next = text.find("\nsignal ", at + 1);
            const std::string_view block(text.data() + at, (next == std::string::npos ? text.size() : next) - at);
            if (block.find("sender=" + sender + " ") != std::string_view::npos &&
                block.find("string \"PlaybackStatus\"") != std::string_view::npos &&
                block.find("string \"" + status + "\"") != std::string_view::npos)
                ++n;
            at = next == std::string::npos ? next : next + 1;
        }
        return n;
    }
};

// Ten minutes of a tone in a file, made with ffmpeg: a file's length is
// known, where a generated stream's grows and is signalled every second.
inline std::filesystem::path tone_file(const Sandbox& box) {
    const auto out = box.root() / "tone.ogg";
    const std::string line = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=600 -c:a libvorbis '" +
                             out.string() + "' </dev/null >/dev/null 2>&1";
    return std::system(line.c_str()) == 0 ? out : std::filesystem::path();
}

// An mpv with its MPRIS plug-in, its sound going nowhere, paused.
struct Mpv {
    Sandbox box;
    std::unique_ptr<Server> process;
    std::string bus_name;
    std::string title;

    Mpv(const Bus& bus, const std::string& title, const std::filesystem::path& media) : title(title) {
        box.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
        process = std::make_unique<Server>(
            box,
            std::vector<std::string>{"--no-config", std::string("--script=") + mpris_plugin, "--ao=null", "--vo=null",
                                     "--pause", "--force-media-title=" + title, media.string()},
            "/usr/bin/mpv");
    }
    // Plays, then pauses, each step once the player has told the bus of the
    // one before: a pause sent before the player signalled its playing may
    // leave no trace of either.
    // False when a step was not signalled within a minute.
    bool use(const Bus& bus, const SignalLog& signals) const {
        const std::string sender = bus.owner(bus_name);
        for (const char* step : {"Playing", "Paused"}) {
            const std::size_t before = signals.statuses(sender, step);
            call(bus, std::string_view(step) == "Playing" ? "Play" : "Pause");
            if (!Bus::eventually([&] { return signals.statuses(sender, step) > before; })) return false;
        }
        return true;
    }
    void call(const Bus& bus, const std::string& method) const {
        (void)bus.send("--print-reply --dest=" + bus_name + " /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player." +
                       method);
    }
    bool status_is(const Bus& bus, const std::string& status) const {
        return bus.property(bus_name, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player", "PlaybackStatus")
                   .find('"' + status + '"') != std::string::npos;
    }
};


}  // namespace torvi::e2e
