#include "harness.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

using namespace std::chrono_literals;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;

namespace {

constexpr const char* start_line = "=== Torvi Server 2.24.3 iniciado ===";
constexpr const char* debug_banner = ">>> Torvi v9 SERVER (debug) <<<";

}  // namespace

TEST(CommandLine, HelpVersionAndErrors) {
    Sandbox box;
    auto help = box.run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* opt : {"-d", "--debug", "--tray", "--send", "--notify", "--quiet", "-h", "--help", "-V",
                            "--version"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    for (const char* hidden : {"--audio-driver", "--net-metric", "--uninstall"})
        EXPECT_EQ(help.out.find(hidden), std::string::npos) << hidden;

    auto version = box.run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_NE(version.out.find("2.24.3"), std::string::npos);

    auto bad = box.run({"--net-metric", "12"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("torvi-server"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("--help"), std::string::npos) << bad.err;

    // None of these is a server start: nothing is logged.
    EXPECT_FALSE(std::filesystem::exists(box.log_path()));
}

TEST(CommandLine, OneShotModesEndWithTheirCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"--notify", "   "}, 4},           // blank title: not even a connection
        {{"--notify", "Oi", "texto"}, 3},   // no running instance
        {{"--net-metric", "x", "0"}, 2},    // not a number
        {{"--net-metric", "99", "0"}, 3},   // no such USB adapter
        {{"--uninstall"}, 0},
        // No driver to switch on this system, whatever the device.
        {{"--audio-driver", "apply", "X"}, 20},
        {{"--audio-driver", "restore", "HDAUDIO\\FUNC_01"}, 20},
    };
    for (const auto& c : cases) {
        Sandbox box;
        auto r = box.run(c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

TEST(Startup, FirstStartLogsBannerAndSecondStartRaisesTheFirst) {
    Sandbox box;
    Server first(box);
    ASSERT_TRUE(first.wait_ready()) << box.read_log();
    std::string log = box.read_log();
    auto start = log.find(start_line);
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_NE(log.find(debug_banner, start), std::string::npos) << log;
    // The log lines carry a UTC stamp.
    EXPECT_EQ(log[4], '-');
    EXPECT_EQ(log.substr(log.find('\n') - 1, 1), "=");
    // Nothing has changed a setting, so no settings file exists yet.
    EXPECT_FALSE(std::filesystem::exists(box.config_dir() / "settings.txt"));

    std::size_t before = log.size();
    auto second = box.run({});
    EXPECT_EQ(second.exit_code, 0);
    ASSERT_TRUE(first.wait_for_log("[UI] outra instância pediu a janela", 10s, before));
    log = box.read_log();
    EXPECT_EQ(torvi::e2e::count_of(log, start_line), 2u) << log;
    EXPECT_EQ(torvi::e2e::count_of(log, debug_banner), 1u) << log;

    // A --tray start is a second start too.
    EXPECT_EQ(box.run({"--tray"}).exit_code, 0);
    EXPECT_TRUE(first.running());
}

namespace {

// A network namespace of this test's own with its loopback up, where an
// earlier test's connections lingering in TIME_WAIT cannot hold the port.
// False where the test may not make one (not root); it then shares the host's.
bool private_loopback() {
    if (::unshare(CLONE_NEWNET) != 0) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
    ::close(s);
    return ok;
}

}  // namespace

TEST(Startup, SendThatCannotBeHandedOverFailsLoudly) {
    (void)private_loopback();
    // Another program holds TCP 12345 without listening: the running
    // instance has no listener, so the hand-over cannot succeed and the
    // paths must not be dropped with a success code.
    int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(12345);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "TCP 12345 is taken";
    Sandbox box;
    Server first(box);
    ASSERT_TRUE(first.wait_for_log("[UPD] TCP 12345 indisponível:")) << box.read_log();
    auto file = box.root() / "a.txt";
    std::ofstream(file) << "x";
    auto r = box.run({"--send", file.string()});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(first.running());
    ::close(blocker);
}

TEST(Startup, StartsInTrayAndRunsUntilStopped) {
    Sandbox box;
    Server s(box, {"--tray", "--debug"});
    ASSERT_TRUE(s.wait_ready()) << box.read_log();
    EXPECT_TRUE(s.running());
    EXPECT_NE(torvi::e2e::read_file(box.root() / "server.out").find(debug_banner), std::string::npos);
}
