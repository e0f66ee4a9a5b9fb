// A paired phone with its UDP session and a link session to the real server.
#pragma once

#include "harness.hpp"
#include "phone_tcp.hpp"
#include "phone_udp.hpp"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <filesystem>
#include <memory>
#include <vector>
#include <string>

namespace torvi::e2e {

struct LinkedPhone {
    Sandbox box;
    peer::B32 secret{}, pair_key{};
    peer::B16 phone_id{};
    std::unique_ptr<Server> server;
    Phone udp;
    std::unique_ptr<peer::Tcp> tcp;
    std::unique_ptr<peer::PhoneLink> link;
    std::vector<std::string> server_args;  // the server's command line
    std::filesystem::path program;         // none: the built server
    static constexpr std::chrono::seconds start_limit{60};

    // The server shows its window on this X display instead of offscreen.
    void use_display(const std::string& name) {
        box.set_env("QT_QPA_PLATFORM", "xcb");
        box.set_env("DISPLAY", name);
    }

    // The phone's UDP session announces `version`; then the link session.
    void start(const std::string& version = "2.24.3") {
        ASSERT_NO_FATAL_FAILURE(start_paired());
        ASSERT_NO_FATAL_FAILURE(come(version));
    }

    // The server, paired with this phone, which is not there yet.
    void start_paired() {
        RAND_bytes(secret.data(), 32);
        RAND_bytes(pair_key.data(), 32);
        RAND_bytes(phone_id.data(), 16);
        write_settings(box, false);
        write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
        server = std::make_unique<Server>(box, server_args, program);
        // A loaded machine can take long to start it; the wait ends when the ports are open.
        ASSERT_TRUE(server->wait_for_log("[TCP] porta 12345 aberta", start_limit)) << box.read_log();
        ASSERT_TRUE(server->wait_for_log("[UDP] porta 12345 aberta", start_limit)) << box.read_log();
    }

    // The phone arrives: its UDP session, then the link session.
    void come(const std::string& version = "2.24.3") {
        udp.send(peer::audio_config({.version = version}));
        ASSERT_TRUE(udp.wait_for(peer::type::pc_hello)) << box.read_log();
        ASSERT_NO_FATAL_FAILURE(relink());
    }

    std::optional<peer::Bytes> pc_mode;  // what the last connect told

    // A new link session, the earlier one dropped.
    void relink() {
        link.reset();
        tcp = std::make_unique<peer::Tcp>(tcp_port);
        link = std::make_unique<peer::PhoneLink>(*tcp, phone_id, pair_key);
        ASSERT_TRUE(link->handshake());
        // The LinkHello and the PC mode (0x12) that follows every connect come
        // in either order.
        pc_mode.reset();
        bool hello = false;
        while (!hello || !pc_mode) {
            auto r = link->recv();
            ASSERT_TRUE(r) << (hello ? "no PC mode" : "no LinkHello");
            if (r->first == 1) hello = true;
            if (r->first == 0x12) pc_mode = std::move(r->second);
        }
    }
};

}  // namespace torvi::e2e
