// An end signal at any moment of a start runs the stop sequence: in its
// first milliseconds, before the window is there, the process still ends
// with status 0 and its end line. One that comes before the handlers, while
// the libraries' constructors run, waits for them.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// What /proc says of the process's signals: its main thread's mask, the
// handlers, and those waiting for any thread.
struct SignalState {
    std::string program;
    std::uint64_t blocked = 0, caught = 0, pending = 0;
    bool has(std::uint64_t set, int sig) const { return (set >> (sig - 1)) & 1; }
};

std::optional<SignalState> signal_state(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    SignalState s;
    const auto mask = [](const std::string& line) { return std::stoull(line.substr(7), nullptr, 16); };
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Name:", 0) == 0) s.program = line.substr(line.find_first_not_of(" \t", 5));
        if (line.rfind("SigBlk:", 0) == 0) s.blocked = mask(line);
        if (line.rfind("SigCgt:", 0) == 0) s.caught = mask(line);
        if (line.rfind("ShdPnd:", 0) == 0) s.pending = mask(line);
    }
    return s;
}

bool catches_signal(pid_t pid, int sig) {
    const auto s = signal_state(pid);
    return s && s->has(s->caught, sig);
}

double ms_from(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

TEST(EarlyEnd, ASignalInTheFirstMomentsRunsTheStopSequence) {
    struct Case {
        const char* name;
        int sig;
        std::chrono::milliseconds after_exec;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, 50ms},
        {"SIGHUP", SIGHUP, 50ms},
        {"SIGINT", SIGINT, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        torvi::e2e::Sandbox box;
        const auto exec = Clock::now();
        torvi::e2e::Server server(box);
        // The handlers come with main's first line; the loader's time before
        // it belongs to no program, so the signal waits for them at most.
        const auto caught_by = Clock::now() + 20s;
        while (!catches_signal(server.pid(), c.sig) && Clock::now() < caught_by) std::this_thread::yield();
        ASSERT_TRUE(catches_signal(server.pid(), c.sig)) << "the handler never came";
        const double caught_at = ms_from(exec);
        std::this_thread::sleep_until(exec + c.after_exec);
        const double sent_at = ms_from(exec);
        ASSERT_EQ(::kill(server.pid(), c.sig), 0);
        const auto code = server.wait_exit(30s);
        ASSERT_TRUE(code) << "still running\n" << box.read_log();
        const std::string log = box.read_log();
        std::printf("%s: caught %.1f ms after exec, sent at %.1f ms, ended %.1f ms after exec\n", c.name, caught_at,
                    sent_at, ms_from(exec));
        EXPECT_EQ(*code, 0) << torvi::e2e::read_file(box.root() / "server.err");
        EXPECT_NE(log.find(std::string("[UI] encerrado (") + c.name + ")"), std::string::npos) << log;
        // It took the hundreds of milliseconds that building the window takes
        // for the end to come before it.
        EXPECT_EQ(log.find("[UI] pronto"), std::string::npos) << "the signal was caught only once the window was up\n"
                                                              << log;
    }
}

// Sent as soon as the program has blocked the signal, which it does before
// any constructor runs: until main catches it, it waits, and the process
// ends by its stop sequence. Where the signal was seen waiting (blocked and
// pending, no handler yet), it came before the handlers; starts go on until
// one such.
TEST(EarlyEnd, ASignalBeforeTheHandlersWaitsForThem) {
    int waited = 0, starts = 0;
    for (; starts < 30 && waited == 0; ++starts) {
        SCOPED_TRACE("start " + std::to_string(starts + 1));
        torvi::e2e::Sandbox box;
        torvi::e2e::Server server(box);
        const auto give_up = Clock::now() + 20s;
        for (;;) {
            const auto s = signal_state(server.pid());
            ASSERT_TRUE(s) << "ended before the signal\n" << box.read_log();
            if (s->program == "torvi-server" && (s->has(s->blocked, SIGTERM) || s->has(s->caught, SIGTERM))) break;
            ASSERT_LT(Clock::now(), give_up) << "the signal was neither blocked nor caught";
        }
        ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
        if (const auto s = signal_state(server.pid());
            s && s->has(s->blocked, SIGTERM) && s->has(s->pending, SIGTERM) && !s->has(s->caught, SIGTERM))
            ++waited;
        const auto code = server.wait_exit(30s);
        ASSERT_TRUE(code) << "still running\n" << box.read_log();
        EXPECT_EQ(*code, 0) << torvi::e2e::read_file(box.root() / "server.err");
        EXPECT_NE(box.read_log().find("[UI] encerrado (SIGTERM)"), std::string::npos) << box.read_log();
    }
    EXPECT_GT(waited, 0) << "in " << starts << " starts the signal never waited: it was not blocked before main";
    std::printf("the signal waited for the handlers in start %d\n", starts);
}
