// The phone's UDP side against the real server: discovery, session start,
// keep-alive and the pairing file, over loopback.
#include "harness.hpp"
#include "phone_crypto.hpp"
#include "phone_udp.hpp"
#include "phone_wire.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;
using torvi::e2e::tcp_port;
using torvi::e2e::Phone;
using torvi::e2e::open_pairing_file;
using torvi::e2e::write_pairing_file;
using torvi::e2e::write_settings;

namespace {

peer::Bytes session_start() { return peer::audio_config({.version = "2.24.3"}); }

}  // namespace

TEST(UdpSession, DiscoveryNamesTheStoredIdentity) {
    Sandbox box;
    peer::B16 first_id{};
    for (int run = 0; run < 2; ++run) {
        const std::size_t from = box.read_log().size();
        Server server(box);
        ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta", 20s, from)) << box.read_log();
        Phone phone;
        const auto a = phone.discover();
        const auto b = phone.discover();
        EXPECT_NE(a.token, b.token);
        EXPECT_TRUE(a.require_pairing);
        phone.send(peer::discover());
        auto raw = phone.wait_for(peer::type::hello_reply);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->size(), 39 + a.pc_name.size());

        const auto plain = open_pairing_file(box);
        ASSERT_TRUE(plain) << "pairing.bin does not open with pairing.key";
        ASSERT_GE(plain->size(), 34u);
        EXPECT_EQ((*plain)[0], 1);
        peer::B32 secret{};
        std::copy_n(plain->begin() + 1, 32, secret.begin());
        EXPECT_EQ(a.pc_id, peer::device_id(peer::keys_from(secret).public_key));
        if (run == 0) {
            first_id = a.pc_id;
        } else {
            EXPECT_EQ(a.pc_id, first_id) << "the PC id changed across a restart";
        }
    }
}

TEST(UdpSession, UnpairedSessionKeepAliveBusyAndExpiry) {
    Sandbox box;
    write_settings(box, false);
    Server server(box);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
    Phone phone;
    phone.send(session_start());
    auto hello = phone.wait_for(peer::type::pc_hello);
    ASSERT_TRUE(hello) << box.read_log();
    EXPECT_EQ(hello->size(), 16u);
    ASSERT_TRUE(phone.wait_for(peer::type::stream_state, 3s)) << "no StreamState for app 2.24.3";

    phone.send(peer::ping(0x0102030405060708ull, 12.5f));
    auto pong = phone.wait_for(peer::type::pong);
    ASSERT_TRUE(pong);
    ASSERT_EQ(pong->size(), 12u);
    EXPECT_EQ(peer::rd64(*pong, 4), 0x0102030405060708ull);

    auto short_ping = peer::ping(1, 0);
    short_ping.resize(15);
    phone.send(short_ping);
    peer::Bytes long_ping = peer::ping(2, 0);
    long_ping.resize(1501, 0);
    phone.send(long_ping);  // longer than any datagram: dropped, not handled cut
    EXPECT_FALSE(phone.wait_for(peer::type::pong, 1500ms));

    // PcHello again within 5 s (keep the session alive meanwhile).
    bool again = false;
    for (int i = 0; i < 8 && !again; ++i) {
        phone.send(peer::ping(3, 1));
        again = phone.wait_for(peer::type::pc_hello, 1s).has_value();
    }
    EXPECT_TRUE(again) << "no second PcHello";

    // Another phone while this one is heard from: busy, then it takes over.
    Phone other;
    other.send(session_start());
    auto busy = other.wait_for(peer::type::pc_busy, 3s);
    ASSERT_TRUE(busy);
    EXPECT_EQ(std::string(busy->begin() + 5, busy->end()), "127.0.0.1");
    bool took_over = false;
    for (int i = 0; i < 20 && !took_over; ++i) {
        other.send(session_start());
        took_over = other.wait_for(peer::type::pc_hello, 500ms).has_value();
    }
    EXPECT_TRUE(took_over) << box.read_log();

    other.send(peer::bye());
    ASSERT_TRUE(server.wait_for_log("encerrada pelo celular")) << box.read_log();

    const std::size_t from = box.read_log().size();
    phone.send(session_start());
    ASSERT_TRUE(phone.wait_for(peer::type::pc_hello));
    ASSERT_TRUE(server.wait_for_log("o celular parou de responder há 5 s", 20s, from)) << box.read_log();
}

TEST(UdpSession, PairedPhoneFromAWrittenPairingFile) {
    Sandbox box;
    write_settings(box, true);
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    RAND_bytes(secret.data(), 32);
    RAND_bytes(pair_key.data(), 32);
    RAND_bytes(phone_id.data(), 16);
    write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
    Server server(box);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
    Phone phone;

    phone.send(session_start());
    auto refused = phone.wait_for(peer::type::session_refused);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[4], 1);

    const auto hello = phone.discover();
    EXPECT_EQ(hello.pc_id, peer::device_id(peer::keys_from(secret).public_key));
    const auto start = peer::with_session_trailer(session_start(), phone_id, hello.token, pair_key);
    phone.send(start);
    ASSERT_TRUE(phone.wait_for(peer::type::pc_hello)) << box.read_log();

    // The PC's first sealed record (the lock state) opens under the session key.
    peer::PhoneCipher cipher(peer::udp_key(pair_key, hello.token));
    auto sealed = phone.wait_for(peer::type::sealed);
    ASSERT_TRUE(sealed);
    auto opened = cipher.open(*sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, 6);

    // The phone's record opens on the PC; a forged one is rejected.
    phone.send(cipher.seal(4, peer::bytes_of("ok")));
    phone.send(peer::seal_raw(pair_key, peer::role_phone, 99, 4, peer::bytes_of("forged")));
    ASSERT_TRUE(server.wait_for_log("[SEC] pacote cifrado rejeitado")) << box.read_log();
    std::this_thread::sleep_for(300ms);
    const std::string log = box.read_log();
    EXPECT_EQ(log.find("[SEC] pacote cifrado rejeitado"), log.rfind("[SEC] pacote cifrado rejeitado")) << log;

    phone.send(peer::bye());
    ASSERT_TRUE(server.wait_for_log("encerrada pelo celular")) << box.read_log();
    phone.send(start);
    refused = phone.wait_for(peer::type::session_refused);
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[4], 3) << "a spent token started a session again";
}

TEST(UdpSession, PortHeldAtStartIsTakenOnceFree) {
    Sandbox box;
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(tcp_port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    Server server(box);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 indisponível")) << box.read_log();
    ::close(holder);
    ASSERT_TRUE(server.wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
    Phone phone;
    EXPECT_NE(phone.discover().pc_id, peer::B16{});
}
