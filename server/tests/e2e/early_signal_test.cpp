// An end signal at any moment of a start runs the stop sequence: in its
// first milliseconds, before the window is there, the process still ends
// with status 0 and its end line.
#include "harness.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Whether the process catches `sig`, as its status in /proc says.
bool catches_signal(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    return false;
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
