// The phone-app package beside a copy of the real server: announced in the
// PC hello and fetched over TCP by the session's phone only.
#include "harness.hpp"
#include "phone_tcp.hpp"
#include "phone_udp.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::program_copy;

namespace {

// A package download from another loopback address than the phone's; none
// when the connection could not be made.
std::optional<peer::Bytes> fetch_from(const char* source) {
    std::optional<peer::Bytes> got;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(torvi::e2e::tcp_port);
    timeval tv{15, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && ::write(fd, "TORVIAPK1\n", 10) == 10) {
        got.emplace();
        std::array<std::uint8_t, 4096> buf{};
        for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) got->insert(got->end(), buf.begin(), buf.begin() + n);
    }
    ::close(fd);
    return got;
}

peer::Bytes fetch() {
    peer::Tcp c(torvi::e2e::tcp_port);
    EXPECT_TRUE(c.write("TORVIAPK1\n"));
    return c.read_all();
}

// PC hellos until one with (or without) the offer; the session is kept alive meanwhile.
std::optional<peer::PcHello> hello_with(const Phone& phone, bool offer) {
    for (int i = 0; i < 30; ++i) {
        phone.send(peer::ping(1, 1));
        if (auto d = phone.wait_for(peer::type::pc_hello, 1s)) {
            auto h = peer::parse_pc_hello(*d);
            if (h && h->offer == offer) return h;
        }
    }
    return std::nullopt;
}

TEST(PackageOffer, ServedToTheSessionPhoneOnlyAndNotAfterRemoval) {
    Sandbox box;
    torvi::e2e::write_settings(box, false);
    const auto dir = box.root() / "programa";
    const auto program = program_copy(dir);
    std::string content;
    for (int i = 0; i < 30'000; ++i) content += static_cast<char>('a' + i % 26);
    { std::ofstream(dir / "Torvi-1.8.0.apk", std::ios::binary) << content; }
    { std::ofstream(dir / "Torvi-1.8.0.version") << "1.8.0 108\n"; }

    Server server(box, {}, program);
    ASSERT_TRUE(server.wait_for_log("[TCP] porta 12345 aberta")) << box.read_log();
    EXPECT_TRUE(fetch().empty()) << "served without a session";

    Phone phone;
    phone.send(peer::audio_config({.version = "2.24.3"}));
    const auto h = hello_with(phone, true);
    ASSERT_TRUE(h) << box.read_log();
    EXPECT_EQ(h->features, 0x7Fu);
    EXPECT_EQ(h->version_code, 108u);
    EXPECT_EQ(h->size, content.size());
    EXPECT_EQ(h->file_name, "1.8.0");

    const auto got = fetch();
    ASSERT_EQ(got.size(), 8 + content.size());
    EXPECT_EQ(peer::rd64(got, 0), content.size());
    EXPECT_EQ(std::string(got.begin() + 8, got.end()), content);
    const auto other = fetch_from("127.0.0.2");
    ASSERT_TRUE(other) << "no connection from 127.0.0.2";
    EXPECT_TRUE(other->empty()) << "served to another address";

    fs::remove(dir / "Torvi-1.8.0.apk");
    EXPECT_TRUE(fetch().empty()) << "the removed package was served";
    const auto bare = hello_with(phone, false);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->features, 0x77u);
    EXPECT_TRUE(fetch().empty());
}

}  // namespace
