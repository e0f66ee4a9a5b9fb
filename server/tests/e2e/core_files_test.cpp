// The core thread touches no file while it is idle: what its snapshots show
// of folders, other threads read and keep for it. Its system calls are
// traced by strace, with the window on screen, without a phone and with a
// linked phone that streams nothing, each for longer than the core's
// longest tick (5 s).
#include "harness.hpp"
#include "linked_phone.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

std::optional<pid_t> thread_named(pid_t pid, const std::string& name) {
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(base.c_str());
    if (!d) return std::nullopt;
    std::optional<pid_t> found;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string comm;
        std::getline(std::ifstream(base + "/" + e->d_name + "/comm"), comm);
        if (comm == name) found = std::stoi(e->d_name);
    }
    ::closedir(d);
    return found;
}

// The calls on a file name, and the flushes of a file, that thread `tid` of
// `pid` makes in `span`, one a line as strace -f writes them. The trace is
// written outside the server's folders, which it watches.
std::string file_calls(pid_t pid, pid_t tid, std::chrono::seconds span) {
    const torvi::e2e::Sandbox box;
    const auto out = box.root() / "strace.out", err = box.root() / "strace.err";
    const pid_t tracer = ::fork();
    if (tracer == 0) {
        std::freopen(err.c_str(), "w", stderr);
        const std::string p = std::to_string(pid), o = out.string();
        ::execlp("strace", "strace", "-f", "-e", "trace=%file,fsync,fdatasync,sync_file_range", "-o", o.c_str(), "-p",
                 p.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Traced from the moment strace says it has every thread.
    const auto attach_by = std::chrono::steady_clock::now() + 20s;
    const auto attached = [&] {
        std::ifstream in(err);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find("Process " + std::to_string(pid) + " attached") != std::string::npos;
    };
    while (!attached() && std::chrono::steady_clock::now() < attach_by) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(attached()) << torvi::e2e::read_file(err);
    std::this_thread::sleep_for(span);
    ::kill(tracer, SIGINT);
    int status = 0;
    ::waitpid(tracer, &status, 0);
    std::ifstream in(out);
    std::string calls;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(std::to_string(tid) + " ", 0) == 0) calls += line + "\n";
    return calls;
}

}  // namespace

TEST(CoreFiles, TheIdleCoreThreadMakesNoFileCall) {
    if (::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace (package strace) is missing";
    torvi::e2e::LinkedPhone phone;
    // Its own folder: the program watches it for the phone app's package.
    phone.program = torvi::e2e::program_copy(phone.box.root() / "programa");
    ASSERT_NO_FATAL_FAILURE(phone.start_paired());
    ASSERT_TRUE(phone.server->wait_ready()) << phone.box.read_log();
    const pid_t pid = phone.server->pid();
    const auto core = thread_named(pid, "torvi-control");
    ASSERT_TRUE(core) << "no core thread";
    // The start's own reads are over once the window is up.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(file_calls(pid, *core, 6s), "") << "without a phone";

    ASSERT_NO_FATAL_FAILURE(phone.come());
    torvi::e2e::Pinger pings(phone.udp);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(file_calls(pid, *core, 6s), "") << "with a linked phone";
}
