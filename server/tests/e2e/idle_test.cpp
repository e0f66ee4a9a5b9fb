// An idle server sleeps: no worker polls, with no phone and with a linked
// phone that streams nothing. Each thread's wake-ups are counted, and the
// bounds are the goals themselves: a timer of 250 ms left running anywhere
// exceeds them.
#include "harness.hpp"
#include "linked_phone.hpp"
#include "xdisplay.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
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

// A thread's voluntary switches less than this after the first of them are
// one wake-up: the sleeps of one exchange with a slower X or sound server, or
// on a lock whose holder was preempted, which a loaded machine multiplies. A
// poller's ticks, 250 ms apart or less often, each count.
constexpr auto one_wake_up = 100ms;
constexpr auto sample_every = 10ms;

// Wake-ups per second over `span`, with the busiest threads for the message.
std::pair<double, std::string> wake_rate(pid_t pid, std::chrono::seconds span) {
    using clock = std::chrono::steady_clock;
    struct Thread {
        std::uint64_t switches = 0, wake_ups = 0;
        std::optional<clock::time_point> last;  // when its last wake-up began
    };
    std::map<std::string, Thread> threads;
    auto before = switches(pid);
    const auto t0 = clock::now();
    auto sampled = t0, next = t0;
    while (sampled < t0 + span) {
        std::this_thread::sleep_until(next += sample_every);
        auto now_switches = switches(pid);
        const auto now = clock::now();
        // A sampler that woke late cannot tell the switches in its step apart:
        // they count as many wake-ups as could have begun in it.
        const auto most = static_cast<std::uint64_t>((now - sampled) / one_wake_up) + 1;
        for (const auto& [name, n] : now_switches) {
            const auto it = before.find(name);
            const std::uint64_t d = n - (it == before.end() ? 0 : it->second);
            if (d == 0) continue;
            Thread& t = threads[name];
            t.switches += d;
            if (most > 1) {
                t.wake_ups += std::min(d, most);
                t.last = now;
            } else if (!t.last || now - *t.last >= one_wake_up) {
                ++t.wake_ups;
                t.last = now;
            }
        }
        before = std::move(now_switches);
        sampled = now;
    }
    const double secs = std::chrono::duration<double>(sampled - t0).count();
    std::uint64_t total = 0, all_switches = 0;
    std::ostringstream who;
    for (const auto& [name, t] : threads) {
        total += t.wake_ups;
        all_switches += t.switches;
        if (t.wake_ups > secs) who << name << ": " << t.wake_ups << " (" << t.switches << " switches)\n";
    }
    who << "in all: " << total << " (" << all_switches << " switches) in " << secs << " s\n";
    return {static_cast<double>(total) / secs, who.str()};
}

constexpr double max_alone_per_second = 5.0;
constexpr double max_linked_per_second = 8.0;

// Alone (the phone gone), then linked to a phone that sends nothing but its
// keep-alives.
void expect_asleep(torvi::e2e::LinkedPhone& phone) {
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
    EXPECT_LE(linked, max_linked_per_second) << linked_who;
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
    const auto win = x.find_window("Torvi Server", 60s);
    ASSERT_TRUE(win) << "no window on " << x.name();
    x.close(*win);
    // The media worker's full-screen check waits on the X server here, once a
    // second as in the tray: more sleeps, not more wake-ups.
    expect_asleep(phone);
    EXPECT_TRUE(phone.server->running()) << "closing without a tray ended the program";
}
