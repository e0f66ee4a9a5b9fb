// Change notices end a socket's wait as soon as they come, and say what
// changed.
#include "platform/changes.hpp"
#include "platform/netif.hpp"
#include "platform/udp.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <array>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
namespace platform = torvi::platform;
using namespace std::chrono_literals;

namespace {

// Far longer than any rescan period, so a wait that ends early was ended by a notice.
constexpr auto long_wait = 30s;

// Waits on a loopback socket that never receives; true when a notice ended
// the wait well before `long_wait`.
bool woken(const platform::ChangeWatch& watch) {
    auto socket = platform::UdpSocket::bind(0, true);
    if (!socket) return false;
    platform::WakeSignal wake;
    watch.ring(wake);
    std::array<std::uint8_t, 64> buf{};
    const auto t0 = std::chrono::steady_clock::now();
    (void)socket->recv_from(buf, std::chrono::duration_cast<std::chrono::milliseconds>(long_wait), wake);
    return std::chrono::steady_clock::now() - t0 < long_wait / 2;
}

}  // namespace

TEST(ChangeWatch, FolderChangesEndTheWaitAndAreTakenOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> before, act;
    };
    const Case cases[] = {
        {"a file written", {}, [](const fs::path& d) { torvi::test::write_file(d / "torvi.apk", "x"); }},
        {"a file removed", [](const fs::path& d) { torvi::test::write_file(d / "old.apk", "x"); },
         [](const fs::path& d) { fs::remove(d / "old.apk"); }},
        {"a file moved in",
         [](const fs::path& d) { torvi::test::write_file(d.parent_path() / "elsewhere.apk", "x"); },
         [](const fs::path& d) { fs::rename(d.parent_path() / "elsewhere.apk", d / "torvi.apk"); }},
        {"the folder removed", {}, [](const fs::path& d) { fs::remove(d); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        torvi::test::TempHome home;
        const fs::path dir = home.root() / "programa";
        fs::create_directories(dir);
        if (c.before) c.before(dir);
        platform::ChangeWatch watch;
        ASSERT_TRUE(watch.watch_folders({dir}));
        EXPECT_FALSE(watch.take().folders) << "nothing has changed yet";
        c.act(dir);
        EXPECT_TRUE(woken(watch));
        EXPECT_TRUE(watch.take().folders);
        EXPECT_FALSE(watch.take().folders) << "each notice is taken once";
    }
}

TEST(ChangeWatch, AMissingFolderIsSeenWhenItAndItsFilesAppear) {
    torvi::test::TempHome home;
    const fs::path dir = home.root() / "share" / "torvi-server";
    platform::ChangeWatch watch;
    ASSERT_TRUE(watch.watch_folders({dir}));
    fs::create_directory(home.root() / "share");
    ASSERT_TRUE(woken(watch));
    ASSERT_TRUE(watch.take().folders);
    fs::create_directory(dir);
    ASSERT_TRUE(woken(watch));
    ASSERT_TRUE(watch.take().folders);
    // Now the folder itself is watched, not only its parent.
    torvi::test::write_file(dir / "torvi.apk", "x");
    EXPECT_TRUE(woken(watch));
    EXPECT_TRUE(watch.take().folders);

    // Gone and made again: watched again.
    fs::remove_all(dir);
    ASSERT_TRUE(watch.take().folders);
    fs::create_directory(dir);
    ASSERT_TRUE(watch.take().folders);
    torvi::test::write_file(dir / "torvi-2.apk", "x");
    EXPECT_TRUE(watch.take().folders);
}

TEST(ChangeWatch, AnotherFolderListReplacesTheFirst) {
    torvi::test::TempHome home;
    const fs::path a = home.root() / "a", b = home.root() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    platform::ChangeWatch watch;
    ASSERT_TRUE(watch.watch_folders({a}));
    ASSERT_TRUE(watch.watch_folders({b}));
    (void)watch.take();
    torvi::test::write_file(a / "x.apk", "x");
    EXPECT_FALSE(watch.take().folders);
    torvi::test::write_file(b / "x.apk", "x");
    EXPECT_TRUE(watch.take().folders);
}

// In a network namespace of its own, so that the addresses are the test's.
TEST(ChangeWatch, AdapterChangesEndTheWait) {
    std::string skipped;
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skipped = std::string("no network namespace of its own: ") + std::strerror(errno);
            return;
        }
        platform::ChangeWatch watch;
        ASSERT_TRUE(watch.adapters_watched());
        EXPECT_FALSE(watch.take().adapters);
        struct Case {
            const char* what;
            const char* command;  // run by a child, which shares this thread's namespace
        };
        const Case cases[] = {
            {"loopback up", "ip link set lo up"},
            {"an IPv4 address added", "ip addr add 10.77.0.1/24 dev lo"},
            {"an IPv6 address added", "ip -6 addr add fd00:77::1/64 dev lo"},
            {"the IPv4 address removed", "ip addr del 10.77.0.1/24 dev lo"},
            {"loopback down", "ip link set lo down"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(std::system(c.command), 0);
            EXPECT_TRUE(woken(watch));
            EXPECT_TRUE(watch.take().adapters);
            EXPECT_FALSE(watch.take().adapters);
        }
        // What the cache reads after such a notice.
        ASSERT_EQ(std::system("ip link set lo up && ip addr add 10.77.0.2/24 dev lo"), 0);
        EXPECT_TRUE(watch.take().adapters);
        const auto list = platform::list_net_interfaces();
        ASSERT_TRUE(list);
        bool seen = false;
        for (const auto& n : *list)
            for (const auto& p : n.ipv4) seen = seen || (p.addr == std::array<std::uint8_t, 4>{10, 77, 0, 2} && p.len == 24);
        EXPECT_TRUE(seen);
    }).join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}
