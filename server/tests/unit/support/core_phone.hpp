// A core thread's state on a loopback port, a paired phone known to its store,
// and the phone's socket that reads what the core sends.
#pragma once

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "core/corestate.hpp"
#include "phone_crypto.hpp"
#include "phone_wire.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace torvi::test {

// How many lines of the log's ring hold `needle`.
inline std::size_t log_count(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& l : log::recent_lines()) n += l.find(needle) != std::string::npos;
    return n;
}

class CorePhoneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace std::chrono_literals;
        log::detail::reset();  // log_count sees this test's lines only
        i18n::init_language("pt");
        settings::detail::reset_cache();  // the settings of this test's home
        store = std::make_shared<security::SharedStore>();
        store->store = security::load_store(home.state() / "Torvi");
        ASSERT_TRUE(security::add_phone(store->store, {"Pixel", phone_id, pair_key, 0}));
        auto s = platform::UdpSocket::bind(0, true);
        auto p = platform::UdpSocket::bind(0, true);
        ASSERT_TRUE(s && p);
        s->set_recv_timeout(100ms);
        phone = std::move(*p);
        phone.set_recv_timeout(300ms);
        phone_addr = platform::SockAddr::loopback(phone.local_port());
        auto [tx, rx] = chan::unbounded<ui::UiSnapshot>();
        snapshots = std::move(rx);
        core = std::make_unique<main::Core>(std::move(*s), store, tx, false);
        core->set_require_pairing(true);
    }

    void TearDown() override { settings::detail::reset_cache(); }

    void from_phone(const peer::Bytes& d, std::optional<platform::SockAddr> from = {}) {
        core->dispatch(d, from.value_or(phone_addr), now);
    }

    // The next datagram of that type the phone gets, skipping others.
    std::optional<peer::Bytes> reply(std::uint8_t type) {
        std::array<std::uint8_t, 1500> buf{};
        for (int i = 0; i < 10; ++i) {
            auto r = phone.recv_from(buf);
            if (!r) return std::nullopt;
            peer::Bytes d(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->length));
            if (peer::is_msg(d, type)) return d;
        }
        return std::nullopt;
    }

    peer::B16 discover_token() {
        from_phone(peer::discover());
        auto d = reply(peer::type::hello_reply);
        EXPECT_TRUE(d);
        return d ? peer::parse_hello_reply(*d)->token : peer::B16{};
    }

    // A paired UDP session; the cipher opens what the core seals.
    peer::PhoneCipher paired_session() {
        const auto token = discover_token();
        from_phone(peer::with_session_trailer(start(), phone_id, token, pair_key));
        EXPECT_TRUE(core->session() && core->session()->paired);
        EXPECT_TRUE(reply(peer::type::stream_state));
        return peer::PhoneCipher(peer::udp_key(pair_key, token));
    }

    // The sealed records of that kind that reach the phone now.
    std::vector<peer::Bytes> sealed_of_kind(peer::PhoneCipher& cipher, std::uint8_t kind) {
        std::vector<peer::Bytes> out;
        while (auto d = reply(peer::type::sealed)) {
            auto opened = cipher.open(*d);
            if (opened && opened->first == kind) out.push_back(opened->second);
        }
        return out;
    }

    static peer::Bytes start() { return peer::audio_config({.version = "2.24.3"}); }

    TempHome home;
    std::shared_ptr<security::SharedStore> store;
    platform::UdpSocket phone;
    platform::SockAddr phone_addr;
    chan::Receiver<ui::UiSnapshot> snapshots;
    std::unique_ptr<main::Core> core;
    main::Clock::time_point now = main::Clock::now();
    security::Id16 phone_id = [] { security::Id16 i; i.fill(0x11); return i; }();
    security::Key32 pair_key = [] { security::Key32 k; k.fill(0x22); return k; }();
};

}  // namespace torvi::test
