// Main for the tests that need a real X server: starts Xvfb on a free display
// and runs Qt on xcb against it.
#include "support/x11.hpp"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace torvi::test {
std::string x11_unavailable;
}

namespace {

struct Xvfb {
    pid_t pid = 0;
    std::string display;
};

// Xvfb picks a free display itself and writes its number to the pipe.
std::optional<Xvfb> start_xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10'000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return Xvfb{pid, ":" + number};
}

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::string(argv[i]).starts_with("--gtest_list_tests");
    std::optional<Xvfb> x;
    if (!listing) x = start_xvfb();
    if (x) {
        setenv("DISPLAY", x->display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        torvi::test::x11_unavailable = listing ? "listing only" : "Xvfb (package xvfb) did not start";
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int rc = 1;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    if (x) {
        ::kill(x->pid, SIGTERM);
        ::waitpid(x->pid, nullptr, 0);
    }
    return rc;
}
