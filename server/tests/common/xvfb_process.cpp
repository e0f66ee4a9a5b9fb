#include "xvfb_process.hpp"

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
        x.why = "Xvfb could not be started (is the xvfb package installed?)";
        return x;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (::poll(&pfd, 1, 10'000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    x.pid = pid;
    if (number.empty()) {
        stop_xvfb(x);
        x.why = "Xvfb gave no display number";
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
