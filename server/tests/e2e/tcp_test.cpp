// The local clients against the real server on TCP 12345: --send and
// --notify as child processes, and a sender of another user.
#include "harness.hpp"
#include "phone_tcp.hpp"
#include "phone_udp.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace std::chrono_literals;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::tcp_port;

namespace {

constexpr const char* tcp_open_line = "[TCP] porta 12345 aberta";

std::filesystem::path make_file(const Sandbox& box, const std::string& name) {
    auto p = box.root() / name;
    std::ofstream(p) << name;
    return p;
}

}  // namespace

TEST(LocalClients, SendHandsTheFilesToTheRunningInstance) {
    Sandbox box;
    Server s(box);
    ASSERT_TRUE(s.wait_for_log(tcp_open_line)) << box.read_log();
    auto a = make_file(box, "a.txt"), b = make_file(box, "b.txt");
    auto r = box.run({"--send", a.string(), (box.root() / "missing").string(), box.root().string(), b.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(s.wait_for_log("[LINK] --send: 2 arquivo(s) na fila de envio")) << box.read_log();
    EXPECT_TRUE(s.running());
}

TEST(LocalClients, SendOf600PathsHandsOverTheFirst500) {
    Sandbox box;
    Server s(box);
    ASSERT_TRUE(s.wait_for_log(tcp_open_line)) << box.read_log();
    std::vector<std::string> args{"--send"};
    for (int i = 0; i < 600; ++i) args.push_back(make_file(box, "f" + std::to_string(i)).string());
    auto r = box.run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(s.wait_for_log("[LINK] --send: 500 arquivo(s) na fila de envio")) << box.read_log();
}

TEST(LocalClients, NotifyWithARunningInstanceButNoPhone) {
    Sandbox box;
    Server s(box);
    ASSERT_TRUE(s.wait_for_log(tcp_open_line)) << box.read_log();
    EXPECT_EQ(box.run({"--notify", "Oi", "texto"}).exit_code, 2);  // no phone connected
    EXPECT_EQ(box.run({"--notify", "  "}).exit_code, 4);
}

TEST(LocalClients, SenderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
    Sandbox box;
    Server s(box);
    ASSERT_TRUE(s.wait_for_log(tcp_open_line)) << box.read_log();
    auto a = make_file(box, "a.txt");

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        peer::Tcp c(tcp_port);
        peer::Bytes body(peer::bytes_of("TORVISEND1").begin(), peer::bytes_of("TORVISEND1").end());
        peer::le16(body, 1);
        peer::put_str(body, a.string());
        const bool ok = c.ok() && c.write(body);
        c.shutdown_write();
        (void)c.read_all();  // until the listener has dealt with it
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's client could not connect";

    // The listener serves these one after another: once ours is queued, the
    // other user's has been dealt with.
    EXPECT_EQ(box.run({"--send", a.string()}).exit_code, 0);
    ASSERT_TRUE(s.wait_for_log("[LINK] --send: 1 arquivo(s) na fila de envio")) << box.read_log();
    EXPECT_EQ(torvi::e2e::count_of(box.read_log(), "[LINK] --send:"), 1u) << box.read_log();
}
