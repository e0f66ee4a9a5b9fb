// The route code against the real kernel, inside a network namespace of the
// test's own, so the machine's routes are never touched.
#include "link/netpath.hpp"
#include "platform/netif.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

using namespace torvi;

namespace {

std::string ip_output(const std::vector<std::string>& args) {
    std::string cmd = "ip";
    for (const auto& a : args) cmd += " " + a;  // fixed test-made words only
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        std::array<char, 512> buf;
        while (fgets(buf.data(), buf.size(), p)) out += buf.data();
        pclose(p);
    }
    return out;
}

class NetpathNetns : public ::testing::Test {
protected:
    std::string ns = "torvi-test-" + std::to_string(getpid());
    bool made = false;

    bool ip(std::vector<std::string> args) {
        args.insert(args.begin(), {"-n", ns});
        auto r = platform::run_and_wait("ip", args);
        return r && *r == 0;
    }

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        auto r = platform::run_and_wait("ip", {"netns", "add", ns});
        if (!r || *r != 0) GTEST_SKIP() << "cannot create a network namespace (ip netns add failed)";
        made = true;
        ASSERT_TRUE(ip({"link", "add", "va", "type", "veth", "peer", "name", "vb"}));
        ASSERT_TRUE(ip({"addr", "add", "10.77.0.1/24", "dev", "va"}));
        ASSERT_TRUE(ip({"addr", "add", "10.78.0.1/24", "dev", "vb"}));
        ASSERT_TRUE(ip({"link", "set", "va", "up"}));
        ASSERT_TRUE(ip({"link", "set", "vb", "up"}));
        ASSERT_TRUE(ip({"route", "add", "default", "via", "10.77.0.2", "dev", "va", "metric", "100"}));
        ASSERT_TRUE(ip({"route", "add", "default", "via", "10.78.0.2", "dev", "vb", "metric", "50"}));
    }
    void TearDown() override {
        if (made) (void)platform::run_and_wait("ip", {"netns", "del", ns});
    }

    // Runs f on a thread that has entered the namespace.
    template <class F>
    void inside(F f) {
        std::thread t([&] {
            int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
            close(fd);
            f();
        });
        t.join();
    }
};

TEST_F(NetpathNetns, ListsInterfacesAndMovesTheDefaultRouteTo500) {
    const bool v6 = ip({"-6", "route", "add", "default", "via", "fe80::2", "dev", "va", "metric", "100"});
    std::uint32_t va = 0;
    inside([&] {
        auto list = platform::list_net_interfaces();
        ASSERT_TRUE(list) << list.error();
        for (const auto& n : *list) {
            if (n.name == "va") {
                va = n.index;
                EXPECT_TRUE(n.up);
                EXPECT_TRUE(n.default_route);
                EXPECT_EQ(n.metric, 100u);
                EXPECT_EQ(n.ipv4, (std::vector<platform::Ipv4Prefix>{{{10, 77, 0, 1}, 24}}));
            } else if (n.name == "lo") {
                EXPECT_FALSE(n.default_route);
            }
        }
        ASSERT_NE(va, 0u);
        EXPECT_EQ(netpath::set_metric(std::to_string(va), "0"), 3);  // a veth is no phone
        auto done = platform::set_default_route_metric(va, platform::IpFamily::V4, 500);
        EXPECT_TRUE(done) << done.error();
        if (v6) {
            done = platform::set_default_route_metric(va, platform::IpFamily::V6, 500);
            EXPECT_TRUE(done) << done.error();
        }
        // Twice is harmless.
        EXPECT_TRUE(platform::set_default_route_metric(va, platform::IpFamily::V4, 500));
    });

    const auto routes = ip_output({"-n", ns, "route", "show", "default"});
    EXPECT_NE(routes.find("default via 10.77.0.2 dev va metric 500"), std::string::npos) << routes;
    EXPECT_EQ(routes.find("metric 100"), std::string::npos) << routes;
    EXPECT_NE(routes.find("default via 10.78.0.2 dev vb metric 50"), std::string::npos) << routes;
    if (v6) {
        const auto routes6 = ip_output({"-n", ns, "-6", "route", "show", "default"});
        EXPECT_NE(routes6.find("via fe80::2 dev va metric 500"), std::string::npos) << routes6;
        EXPECT_EQ(routes6.find("metric 100"), std::string::npos) << routes6;
    }
}

}  // namespace
