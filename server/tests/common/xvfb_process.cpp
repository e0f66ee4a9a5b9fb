#include "xvfb_process.hpp"

#include "need.hpp"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace torvi::testx {

namespace {

// The last lines Xvfb wrote, for the reason of a failed start.
std::string tail_of(int fd) {
    std::string text;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.size() > 300) text.erase(0, text.size() - 300);
    return text;
}

enum class Start { Up, Exited, Late, Failed };

bool connect_to(int fd, const std::string& path, bool abstract) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
}

// Whether the server answers the opening of a connection. A loaded
// machine's Xvfb once took its first client's and never answered it, which
// left the test's toolkit waiting for good; a server started again did not.
bool answers(const std::string& number, std::chrono::milliseconds limit) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    bool ok = false;
    for (const bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect_to(fd, path, abstract)) {
            // Byte order, protocol 11.0, no authorisation.
            const unsigned char hello[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            pollfd p{fd, POLLIN, 0};
            unsigned char status = 0xFF;
            ok = ::write(fd, hello, sizeof hello) == static_cast<ssize_t>(sizeof hello) &&
                 ::poll(&p, 1, static_cast<int>(limit.count())) == 1 && ::read(fd, &status, 1) == 1 && status == 1;
            ::close(fd);
            return ok;
        }
        ::close(fd);
    }
    return ok;
}

Start start_once(const std::vector<std::string>& args, std::chrono::steady_clock::time_point end, XvfbProcess& x) {
    int fds[2];
    if (::pipe(fds) != 0) {
        x.why = "no pipe for Xvfb";
        return Start::Failed;
    }
    char log_path[] = "/tmp/torvi-xvfb-XXXXXX";
    const int log = ::mkstemp(log_path);
    if (log >= 0) ::unlink(log_path);
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (auto& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (log >= 0) posix_spawn_file_actions_adddup2(&fa, log, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The read end may itself be fd 3: closed before the write end takes its place.
    if (fds[0] != 3) posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        if (log >= 0) ::close(log);
        x.missing = rc == ENOENT;
        x.why = x.missing ? "Xvfb (package xvfb) is not installed"
                          : std::string("Xvfb could not be run: ") + std::strerror(rc);
        return Start::Failed;
    }
    // The pipe ends early if Xvfb exits.
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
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
    if (!number.empty() && answers(number, std::chrono::seconds(15))) {
        if (log >= 0) ::close(log);
        x.display = ":" + number;
        return Start::Up;
    }
    if (!number.empty()) {
        stop_xvfb(x);
        if (log >= 0) ::close(log);
        x.why = "Xvfb gave the display :" + number + " but did not answer a connection within 15 s";
        return Start::Exited;
    }
    stop_xvfb(x);
    const std::string said = log >= 0 ? tail_of(log) : std::string();
    if (log >= 0) ::close(log);
    x.why = late ? "Xvfb is installed but gave no display number within " + std::to_string(start_deadline.count()) + " s"
                 : "Xvfb is installed but exited before it gave a display number";
    if (!said.empty()) x.why += ": " + said;
    return late ? Start::Late : Start::Exited;
}

}  // namespace

XvfbProcess start_xvfb(const std::string& screen, const std::vector<std::string>& extra) {
    // No reset when the last client leaves (the first is the check that it
    // answers): a client that comes during one may get no answer.
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Servers started at once in different network namespaces may pick the
    // same display, and then compile their keymaps into the same file
    // (/var/lib/xkb/server-N.xkm): the one that fails starts again.
    const auto end = std::chrono::steady_clock::now() + start_deadline;
    XvfbProcess x;
    for (int attempt = 0; attempt < 5; ++attempt) {
        x = {};
        if (start_once(args, end, x) != Start::Exited) break;
    }
    return x;
}

void stop_xvfb(XvfbProcess& x) {
    if (x.pid <= 0) return;
    ::kill(x.pid, SIGTERM);
    ::waitpid(x.pid, nullptr, 0);
    x.pid = 0;
}

}  // namespace torvi::testx
