#include "xvfb_process.hpp"

#include "need.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace torvi::testx {

XvfbProcess start_xvfb(const std::string& screen, const std::vector<std::string>& extra) {
    XvfbProcess x;
    int fds[2];
    if (::pipe(fds) != 0) {
        x.why = "no pipe for Xvfb";
        return x;
    }
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The read end may itself be fd 3: closed before the write end takes its place.
    if (fds[0] != 3) posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        x.missing = rc == ENOENT;
        x.why = x.missing ? "Xvfb (package xvfb) is not installed"
                          : std::string("Xvfb could not be run: ") + std::strerror(rc);
        return x;
    }
    // The pipe ends early if Xvfb exits.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + start_deadline;
    bool late = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const int r = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
        if (r < 0 && errno == EINTR) continue;
        late = r == 0;
        if (r <= 0) break;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    x.pid = pid;
    if (number.empty()) {
        stop_xvfb(x);
        x.why = late ? "Xvfb is installed but gave no display number within " + std::to_string(start_deadline.count()) +
                           " s"
                     : std::string("Xvfb is installed but exited before it gave a display number");
        return x;
    }
    x.display = ":" + number;
    return x;
}

void stop_xvfb(XvfbProcess& x) {
    if (x.pid <= 0) return;
    ::kill(x.pid, SIGTERM);
    ::waitpid(x.pid, nullptr, 0);
    x.pid = 0;
}

}  // namespace torvi::testx
