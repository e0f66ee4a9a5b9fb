// A paired phone and the real program on the test's GNOME session, the
// phone's UDP session kept alive while it lives.
#pragma once

#include "e2e/linked_phone.hpp"
#include "on_desktop.hpp"

#include <memory>

namespace torvi::e2e {

struct PhoneOnDesktop : LinkedPhone {
    // `qt_platform` as on_desktop takes it.
    explicit PhoneOnDesktop(const testx::GnomeSession& gnome, const std::string& qt_platform = {}) {
        on_desktop(box, gnome, qt_platform);
    }

    // The link session as LinkedPhone::start makes it.
    void start() {
        ASSERT_NO_FATAL_FAILURE(LinkedPhone::start());
        alive = std::make_unique<Pinger>(udp);
    }

    // Only a paired UDP session, started with its token, for sealed records.
    std::unique_ptr<peer::PhoneCipher> start_sealed() {
        RAND_bytes(secret.data(), 32);
        RAND_bytes(pair_key.data(), 32);
        RAND_bytes(phone_id.data(), 16);
        write_settings(box, true);
        write_pairing_file(box, secret, phone_id, pair_key, "Pixel");
        server = std::make_unique<Server>(box, server_args, program);
        if (!server->wait_for_log("[UDP] porta 12345 aberta", start_limit)) return nullptr;
        const auto hello = udp.discover();
        udp.send(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, hello.token, pair_key));
        if (!udp.wait_for(peer::type::pc_hello)) return nullptr;
        alive = std::make_unique<Pinger>(udp);
        return std::make_unique<peer::PhoneCipher>(peer::udp_key(pair_key, hello.token));
    }

    std::unique_ptr<Pinger> alive;
};

}  // namespace torvi::e2e
