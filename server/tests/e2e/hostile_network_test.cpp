// What anyone on the network can throw at the real server without any
// proof: idle and stalled TCP connections, Discover floods from one address
// or from thousands. A paired phone
// from another address must still get in. The attacker sends from
// 127.0.0.2, the phone from 127.0.0.1.
#include "harness.hpp"
#include "linked_phone.hpp"
#include "phone_crypto.hpp"
#include "phone_udp.hpp"
#include "phone_wire.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using torvi::e2e::LinkedPhone;
using torvi::e2e::Phone;
using torvi::e2e::tcp_port;

namespace {

constexpr std::uint32_t attacker_ip = 0x7F000002;  // 127.0.0.2

sockaddr_in server_addr() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(tcp_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int attacker_socket(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(attacker_ip);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// TCP connections from the attacker's address, each after `send` (if any).
std::vector<int> open_connections(int n, std::string_view send = {}) {
    std::vector<int> fds;
    const auto to = server_addr();
    for (int i = 0; i < n; ++i) {
        const int fd = attacker_socket(SOCK_STREAM);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            break;
        }
        if (!send.empty()) (void)::send(fd, send.data(), send.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    return fds;
}

void close_all(std::vector<int>& fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
}

// Room for the attacker's sockets and the server's; children inherit it.
void raise_file_limit(rlim_t want) {
    rlimit r{};
    ::getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur < want) {
        r.rlim_cur = std::min(want, r.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// The server's handshakes in progress: its threads named "torvi-link". Other
// threads come and go on their own schedules.
std::size_t handshake_threads(pid_t pid) {
    std::size_t n = 0;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = ::opendir(task.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(task + "/" + e->d_name + "/comm");
            std::string got;
            n += std::getline(comm, got) && got == "torvi-link";
        }
        ::closedir(d);
    }
    return n;
}

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The linked phone proves it is alive both ways.
void keep_alive(LinkedPhone& p) {
    ASSERT_TRUE(p.link->send(12));
    EXPECT_TRUE(p.link->recv_kind(12)) << "no KeepAlive back";
}

// A paired phone whose server runs with room for many sockets; the link is dropped.
void start_unlinked(LinkedPhone& phone) {
    raise_file_limit(8192);
    ASSERT_NO_FATAL_FAILURE(phone.start());
    phone.link.reset();
    phone.tcp.reset();
}

bool attacker_address_usable() {
    const int fd = attacker_socket(SOCK_DGRAM);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

TEST(HostileNetwork, IdleConnectionsNeverKeepAPairedPhoneOut) {
    if (!attacker_address_usable()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    LinkedPhone phone;
    ASSERT_NO_FATAL_FAILURE(start_unlinked(phone));

    auto idle = open_connections(1000);
    EXPECT_EQ(idle.size(), 1000u);
    // Linking within the peer's own read time-outs is the phone's normal time;
    // a listener that read the idle preambles in turn would take 50 minutes.
    ASSERT_NO_FATAL_FAILURE(phone.relink());
    ASSERT_NO_FATAL_FAILURE(keep_alive(phone));
    // And the idle ones keep coming.
    auto more = open_connections(500);
    // The phone closes first, so the server's port keeps no TIME_WAIT for later tests.
    phone.link.reset();
    phone.tcp.reset();
    ASSERT_NO_FATAL_FAILURE(phone.relink());
    ASSERT_NO_FATAL_FAILURE(keep_alive(phone));
    close_all(idle);
    close_all(more);
    EXPECT_TRUE(phone.server->running());
}

TEST(HostileNetwork, StalledHandshakesStayWithinTheCap) {
    if (!attacker_address_usable()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    LinkedPhone phone;
    ASSERT_NO_FATAL_FAILURE(start_unlinked(phone));
    // The dropped session's own handshake thread may still be ending.
    const std::size_t before = handshake_threads(phone.server->pid());

    auto stalled = open_connections(300, "TORVILINK1");
    EXPECT_EQ(stalled.size(), 300u);
    std::this_thread::sleep_for(500ms);  // let the listener hand them all over
    // One thread per handshake in progress, at most 32 of them, 8 per
    // address. While they come, a new one ends the oldest, whose thread
    // takes a moment to go: the count is read once they have all come.
    const std::size_t during = handshake_threads(phone.server->pid());
    EXPECT_GE(during, 1u) << "no handshake thread was seen";
    EXPECT_LE(during, before + 8) << "handshake threads before " << before;

    ASSERT_NO_FATAL_FAILURE(phone.relink());
    ASSERT_NO_FATAL_FAILURE(keep_alive(phone));
    close_all(stalled);
}

TEST(HostileNetwork, DiscoverFloodNeitherLocksOutAPhoneNorFillsTheLog) {
    if (!attacker_address_usable()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    torvi::e2e::Sandbox box;
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    RAND_bytes(secret.data(), 32);
    RAND_bytes(pair_key.data(), 32);
    RAND_bytes(phone_id.data(), 16);
    torvi::e2e::write_settings(box, true);
    torvi::e2e::write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
    torvi::e2e::Server server(box);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();

    // 2,000 Discovers a second from one address.
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread flood([&] {
        const int fd = attacker_socket(SOCK_DGRAM);
        const auto to = server_addr();
        const auto d = peer::discover();
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            for (int i = 0; i < 20; ++i)
                ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            sent += 20;
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    });
    const auto flood_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);

    // The phone waits a little between its discovery and its session start,
    // as a real one does; its token must still be there.
    Phone phone;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto hello = phone.discover();
        std::this_thread::sleep_for(200ms);
        phone.send(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, hello.token, pair_key));
        const auto answer = phone.wait_for(peer::type::pc_hello, 3s);
        EXPECT_TRUE(answer) << "session start " << attempt << " refused under the flood";
        phone.send(peer::bye());
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1s);
    stop = true;
    flood.join();
    const auto flood_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - flood_start).count() + 1;

    // One OFFER line per address and second, the rest counted.
    std::this_thread::sleep_for(1100ms);
    peer::Bytes last = peer::discover();
    const int fd = attacker_socket(SOCK_DGRAM);
    const auto to = server_addr();
    ::sendto(fd, last.data(), last.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    ASSERT_TRUE(server.wait_for_log(" omitidas)")) << box.read_log().substr(0, 4000);
    const std::string log = box.read_log();
    const std::size_t lines = count_of(log, "[CONN] OFFER -> 127.0.0.2:");
    EXPECT_GE(sent.load(), 2000);
    EXPECT_LE(lines, static_cast<std::size_t>(flood_seconds) + 2) << sent.load() << " Discovers sent";
    EXPECT_GE(lines, 1u);
}

namespace {

int udp_socket_on(std::uint32_t ip) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(ip);
    const int small = 4096;  // the replies are never read
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Discovers at `per_second` from the sockets in turn until stopped.
class DiscoverFlood {
public:
    DiscoverFlood(std::vector<int> fds, int per_second) : fds_(std::move(fds)) {
        thread_ = std::thread([this, per_second] {
            const auto to = server_addr();
            const auto d = peer::discover();
            auto next = std::chrono::steady_clock::now();
            std::size_t at = 0;
            while (!stop_.load()) {
                for (int i = 0; i < per_second / 1000; ++i, at = (at + 1) % fds_.size())
                    if (::sendto(fds_[at], d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                        ++sent_;
                next += 1ms;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~DiscoverFlood() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) ::close(fd);
    }
    std::uint64_t sent() const { return sent_.load(); }

private:
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

// User and system CPU time of the process so far.
std::chrono::milliseconds cpu_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return std::chrono::milliseconds((utime + stime) * 1000 / ::sysconf(_SC_CLK_TCK));
}

// The resident memory of the process, in KiB.
long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
}

// A third address's Discovers during a flood: each asked once, 100 ms apart.
// Each answer is timed twice: until the prober woke with it, and until it
// reached the prober's socket (the kernel's stamp), which a prober that waits
// for a CPU does not lengthen.
struct ProbeFigures {
    std::vector<double> answer_ms;   // sorted
    std::vector<double> arrived_ms;  // sorted
    int lost = 0;                    // no answer within a generous wait
    int answered() const { return static_cast<int>(answer_ms.size()); }
    static double median(const std::vector<double>& v) { return v.empty() ? -1.0 : v[v.size() / 2]; }
    static double slowest(const std::vector<double>& v) { return v.empty() ? -1.0 : v.back(); }
};

double ms_between(const timespec& a, const timespec& b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) * 1e3 + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e6;
}

ProbeFigures probe_discovers(int count) {
    ProbeFigures f;
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000003);
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ADD_FAILURE() << "127.0.0.3 cannot be bound";
        if (probe >= 0) ::close(probe);
        return f;
    }
    // Each Discover alone in flight: an answer can only be to the last one.
    timeval tv{5, 0};
    ::setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const auto to = server_addr();
    const auto d = peer::discover();
    for (int i = 0; i < count; ++i) {
        // The kernel stamps with the wall clock, so both ends are read from it.
        timespec asked{}, woke{};
        ::clock_gettime(CLOCK_REALTIME, &asked);
        ::sendto(probe, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::array<std::uint8_t, 2048> buf{};
        iovec iov{buf.data(), buf.size()};
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control.data();
        m.msg_controllen = control.size();
        const ssize_t n = ::recvmsg(probe, &m, 0);
        ::clock_gettime(CLOCK_REALTIME, &woke);
        if (n > 0 && peer::is_msg(peer::Bytes(buf.begin(), buf.begin() + n), peer::type::hello_reply)) {
            timespec arrived = woke;
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS)
                    std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
            f.answer_ms.push_back(ms_between(asked, woke));
            f.arrived_ms.push_back(ms_between(asked, arrived));
        } else {
            ++f.lost;
        }
        std::this_thread::sleep_for(100ms);
    }
    ::close(probe);
    std::sort(f.answer_ms.begin(), f.answer_ms.end());
    std::sort(f.arrived_ms.begin(), f.arrived_ms.end());
    return f;
}

// A paired phone that pauses between its HelloReply and its session start,
// as a real one may: how many of `tries` starts are answered.
int paired_starts(Phone& phone, const peer::B16& phone_id, const peer::B32& pair_key, int tries) {
    int started = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const auto hello = phone.discover();
        std::this_thread::sleep_for(200ms);
        phone.send(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, hello.token, pair_key));
        started += phone.wait_for(peer::type::pc_hello, 3s).has_value();
        phone.send(peer::bye());
        std::this_thread::sleep_for(50ms);
    }
    return started;
}

}  // namespace

// Spoofed sources are cheap: thousands of addresses, or many ports of the
// phone's own address, must neither pin the core nor cost the phone its
// token, and the core must take in all of it: none of a third address's
// Discovers is lost. The CPU share and answer times are printed, not asserted.
TEST(HostileNetwork, DiscoverFloodsFromManySourcesLeaveOthersAnsweredAndThePhoneIn) {
    if (!attacker_address_usable()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
    raise_file_limit(8192);
    torvi::e2e::Sandbox box;
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    RAND_bytes(secret.data(), 32);
    RAND_bytes(pair_key.data(), 32);
    RAND_bytes(phone_id.data(), 16);
    torvi::e2e::write_settings(box, true);
    torvi::e2e::write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
    torvi::e2e::Server server(box);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
    Phone phone;
    const long rss_before = resident_kib(server.pid());

    // 20,000, 30,000 and 40,000 a second from 4,096 addresses 127.1.0.0 – 127.1.15.255.
    for (const int per_second : {20'000, 30'000, 40'000}) {
        std::vector<int> fds;
        for (std::uint32_t i = 0; i < 4096; ++i)
            if (const int fd = udp_socket_on(0x7F010000 | i); fd >= 0) fds.push_back(fd);
        ASSERT_EQ(fds.size(), 4096u);
        DiscoverFlood flood(std::move(fds), per_second);
        std::this_thread::sleep_for(1s);
        const auto cpu_before = cpu_time(server.pid());
        const auto wall_before = std::chrono::steady_clock::now();
        const std::uint64_t sent_before = flood.sent();
        const ProbeFigures probe = probe_discovers(20);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
        const double cpu = std::chrono::duration<double>(cpu_time(server.pid()) - cpu_before).count();
        const double rate = static_cast<double>(flood.sent() - sent_before) / wall;
        const int phone_started = paired_starts(phone, phone_id, pair_key, 20);
        std::printf("[ MEASURED ] %.0f Discovers/s from 4096 addresses: server CPU %.1f %% of a core, RSS %ld -> %ld KiB; "
                    "third address answered %d/20, lost %d, median %.2f ms, slowest %.2f ms "
                    "(in its socket: median %.2f ms, slowest %.2f ms); phone started %d/20\n",
                    rate, 100.0 * cpu / wall, rss_before, resident_kib(server.pid()), probe.answered(), probe.lost,
                    ProbeFigures::median(probe.answer_ms), ProbeFigures::slowest(probe.answer_ms),
                    ProbeFigures::median(probe.arrived_ms), ProbeFigures::slowest(probe.arrived_ms), phone_started);
        EXPECT_EQ(probe.lost, 0) << "at " << per_second << " a second";
        EXPECT_EQ(phone_started, 20) << "at " << per_second << " a second";
    }

    {
        // 2,000 a second from 256 other ports of the phone's own address.
        std::vector<int> fds;
        for (int i = 0; i < 256; ++i)
            if (const int fd = udp_socket_on(INADDR_LOOPBACK); fd >= 0) fds.push_back(fd);
        DiscoverFlood flood(std::move(fds), 2'000);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(paired_starts(phone, phone_id, pair_key, 20), 20);
    }
    // Quiet again: every start works.
    EXPECT_EQ(paired_starts(phone, phone_id, pair_key, 20), 20);
    EXPECT_TRUE(server.running());
}
