// A phone linked to the real server over TCP 12345 after its UDP session:
// --notify reaches it, or is refused for an app too old to show it.
#include "harness.hpp"
#include "phone_tcp.hpp"
#include "phone_udp.hpp"

#include <gtest/gtest.h>

#include <openssl/rand.h>

using torvi::e2e::Phone;
using torvi::e2e::Sandbox;
using torvi::e2e::Server;

namespace {

struct Linked {
    Sandbox box;
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    std::unique_ptr<Server> server;
    Phone udp;
    std::unique_ptr<peer::Tcp> tcp;
    std::unique_ptr<peer::PhoneLink> link;

    // The phone's UDP session announces `version`; then the link session.
    void start(const std::string& version) {
        RAND_bytes(secret.data(), 32);
        RAND_bytes(pair_key.data(), 32);
        RAND_bytes(phone_id.data(), 16);
        torvi::e2e::write_settings(box, false);
        torvi::e2e::write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
        server = std::make_unique<Server>(box);
        ASSERT_TRUE(server->wait_for_log("[TCP] porta 12345 aberta")) << box.read_log();
        ASSERT_TRUE(server->wait_for_log("[UDP] porta 12345 aberta")) << box.read_log();
        udp.send(peer::audio_config({.version = version}));
        ASSERT_TRUE(udp.wait_for(peer::type::pc_hello)) << box.read_log();
        tcp = std::make_unique<peer::Tcp>(torvi::e2e::kPort);
        link = std::make_unique<peer::PhoneLink>(*tcp, phone_id, pair_key);
        ASSERT_TRUE(link->handshake());
        ASSERT_TRUE(link->recv_kind(1, 0)) << "no LinkHello";
    }
};

}  // namespace

TEST(LinkSessionE2e, NotifyReachesTheLinkedPhone) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start("2.24.3"));
    const auto r = l.box.run({"--notify", "Reunião", "em 5 minutos"});
    EXPECT_EQ(r.exit_code, 0) << r.err << l.box.read_log();
    auto notice = l.link->recv_kind(21);
    ASSERT_TRUE(notice);
    std::size_t at = 1;
    EXPECT_EQ(peer::take_str(*notice, at), "Reunião");
    EXPECT_EQ(peer::take_str(*notice, at), "em 5 minutos");
}

TEST(LinkSessionE2e, NotifyToAnAppOlderThan213IsRefused) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start("2.12.9"));
    EXPECT_EQ(l.box.run({"--notify", "Oi", "texto"}).exit_code, 5);
}
