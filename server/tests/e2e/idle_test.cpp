// An idle server sleeps: no worker polls, with no phone and with a linked
// phone that streams nothing. Voluntary switches are counted, which a busy
// machine does not add to, so the bounds are the goals themselves: a timer
// of 250 ms left running anywhere exceeds them.
#include "harness.hpp"
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Voluntary context switches per thread: each one is a thread going to
// sleep to be woken later. Preemption by a busy machine is not counted.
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

// Wake-ups per second over `span`, with the busiest threads for the message.
std::pair<double, std::string> wake_rate(pid_t pid, std::chrono::seconds span) {
    const auto a = switches(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const auto b = switches(pid);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::uint64_t total = 0;
    std::ostringstream who;
    for (const auto& [name, n] : b) {
        const auto it = a.find(name);
        const std::uint64_t d = n - (it == a.end() ? 0 : it->second);
        total += d;
        if (d > secs) who << name << ": " << d << "\n";
    }
    return {static_cast<double>(total) / secs, who.str()};
}

constexpr double max_alone_per_second = 5.0;
constexpr double max_linked_per_second = 8.0;

// Alone (the phone gone), then linked to a phone that sends nothing but its
// keep-alives.
void expect_asleep(torvi::e2e::LinkedPhone& phone, double max_linked = max_linked_per_second) {
    // No phone: the UDP session expires after 5 s of silence, the link goes.
    phone.link.reset();
    phone.tcp.reset();
    std::this_thread::sleep_for(7s);
    const auto [alone, alone_who] = wake_rate(phone.server->pid(), 5s);
    EXPECT_LE(alone, max_alone_per_second) << alone_who;

    phone.udp.send(peer::audio_config({.version = "2.24.3"}));
    ASSERT_TRUE(phone.udp.wait_for(peer::type::pc_hello)) << phone.box.read_log();
    ASSERT_NO_FATAL_FAILURE(phone.relink());
    std::optional<torvi::e2e::Pinger> pings(std::in_place, phone.udp);
    std::this_thread::sleep_for(2s);
    const auto [linked, linked_who] = wake_rate(phone.server->pid(), 5s);
    pings.reset();
    // The phone's own pings (once a second) wake the core too, and the
    // microphone worker tells the phone twice a second that it is off.
    EXPECT_LE(linked, max_linked) << linked_who;
    std::cout << "wake-ups per second: alone " << alone << ", linked " << linked << "\n"
              << alone_who << "--\n" << linked_who;
}

}  // namespace

TEST(Idle, NoWorkerPollsWhileTheServerIsIdle) {
    torvi::e2e::LinkedPhone phone;
    // In the tray, as a server waits all day (minimised where the desktop has
    // no tray): a window off screen has no refresh.
    phone.server_args = {"--tray"};
    ASSERT_NO_FATAL_FAILURE(phone.start());
    expect_asleep(phone);
}

// Without a tray, closing the window minimises it; minimised, it sleeps as in
// the tray.
TEST(Idle, AWindowMinimisedOnAnX11DesktopSleepsLikeTheTray) {
    torvi::e2e::XDisplay x;
    TORVI_NEED(x);
    torvi::e2e::LinkedPhone phone;
    phone.box.set_env("QT_QPA_PLATFORM", "xcb");
    phone.box.set_env("DISPLAY", x.name());
    ASSERT_NO_FATAL_FAILURE(phone.start());
    const auto win = x.find_window("Torvi Server", 20s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    x.close(*win);
    // With a display, the media worker's full-screen check asks the X server
    // once a second while a phone is linked, in the tray as well.
    expect_asleep(phone, max_linked_per_second + 1);
    EXPECT_TRUE(phone.server->running()) << "closing without a tray ended the program";
}
