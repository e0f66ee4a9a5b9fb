// A core with a paired loopback phone whose sealed records the test seals
// and opens, and fakes for the desktop services those records reach.
#pragma once

#include "core/corestate.hpp"
#include "features/battery/battery.hpp"
#include "features/clipboard/clipboard.hpp"
#include "features/deck/deck.hpp"
#include "features/media/media.hpp"
#include "features/mirror/mirror.hpp"
#include "features/phonereport/phonereport.hpp"
#include "features/remoteinput/remoteinput.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "base/settings.hpp"
#include "phone_crypto.hpp"
#include "phone_wire.hpp"
#include "desktop/deck.hpp"
#include "link/protocol_sealed.hpp"
#include "platform/session.hpp"
#include "support/core_phone.hpp"
#include "support/fake_bus.hpp"
#include "support/fake_logind.hpp"
#include "support/fake_monitors.hpp"
#include "support/fake_player.hpp"
#include "support/media_thread.hpp"
#include "support/xvfb.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace sec = torvi::security;
namespace plat = torvi::platform;
namespace keys = torvi::keys;
using torvi::main::Clock;
using namespace std::chrono_literals;

namespace torvi::test::sealed_rig {

using torvi::test::log_count;

// Every batch of input records the core sends.
struct FakeKeys : plat::InputDevice {
    std::vector<std::vector<plat::InputRecord>> sent;
    plat::InputReach state = plat::InputReach::Delivered;
    std::u32string by_entry;  // characters sent as Unicode entry
    bool refuse_batches = false;  // none goes in, though the reach still says delivered
    int asked_again = 0;
    std::size_t send(const std::vector<plat::InputRecord>& r) override {
        sent.push_back(r);
        return state == plat::InputReach::Delivered && !refuse_batches ? r.size() : 0;
    }
    plat::InputReach reach() const override { return state; }
    void ask_again() override { ++asked_again; }
    bool types_everywhere(char32_t c) override { return by_entry.find(c) == std::u32string::npos; }
};

struct FakeClipboard : torvi::clipboard::Clipboard {
    std::vector<std::pair<std::string, bool>> set;
    bool set_text(std::string_view t, bool sensitive) override {
        set.emplace_back(std::string(t), sensitive);
        return true;
    }
    std::optional<std::string> get_text() override { return std::nullopt; }
};

struct FakePerf : torvi::perf::Sampler {
    int touched = 0;
    std::optional<torvi::perf::Sample> sample;
    void touch_request() override { ++touched; }
    std::optional<torvi::perf::Sample> latest_sample() override { return sample; }
};

inline peer::Bytes le(std::initializer_list<std::uint8_t> b) { return peer::Bytes(b); }

// A core with a paired loopback phone and fakes for the desktop services.
class SealedFixture : public torvi::test::CorePhoneFixture {
protected:
    void SetUp() override {
        CorePhoneFixture::SetUp();
        if (HasFatalFailure()) return;
        core->feature<torvi::features::RemoteInputFeature>().keys = fake_keys;
        core->desktop.clipboard = fake_clip;
        core->feature<torvi::features::PhoneReportFeature>().perf = fake_perf;
        core->desktop.desktop_locked = [this] { return locked; };
        auto& deck = core->feature<torvi::features::DeckFeature>();
        auto [dtx, drx] = torvi::chan::bounded<torvi::deck::DeckAction>(32);
        deck.actions = dtx;
        deck_rx = std::move(drx);
        auto [rtx, rrx] = torvi::chan::unbounded<torvi::deck::DeckResult>();
        deck.results = std::move(rrx);
        deck_results = rtx;
        auto [ltx, lrx] = torvi::chan::bounded<torvi::laser::LaserMessage>(64);
        core->feature<torvi::features::MirrorFeature>().laser = ltx;
        laser_rx = std::move(lrx);
        auto [ctx, crx] = torvi::chan::bounded<std::string>(8);
        core->feature<torvi::features::ClipboardFeature>().texts = std::move(crx);
        clip_texts = ctx;

        core->dispatch(peer::discover(), phone_addr, now);
        auto hello = next(peer::type::hello_reply);
        ASSERT_TRUE(hello);
        const auto token = peer::parse_hello_reply(*hello)->token;
        core->dispatch(peer::with_session_trailer(peer::audio_config({.version = "2.24.3"}), phone_id, token, pair_key),
                       phone_addr, now);
        ASSERT_TRUE(core->session() && core->session()->paired);
        cipher.emplace(peer::udp_key(pair_key, token));
    }

    std::optional<peer::Bytes> next(std::uint8_t type) { return reply(type); }

    // The next sealed record the phone gets, opened.
    std::optional<std::pair<std::uint8_t, peer::Bytes>> record() {
        auto d = next(peer::type::sealed);
        if (!d) return std::nullopt;
        return cipher->open(*d);
    }

    // The next sealed record of that kind, skipping others.
    std::optional<peer::Bytes> record_of(std::uint8_t kind) {
        for (int i = 0; i < 10; ++i) {
            auto r = record();
            if (!r) return std::nullopt;
            if (r->first == kind) return r->second;
        }
        return std::nullopt;
    }

    // A periodic turn at now + t, with a ping first so the session lives on.
    void turn_at(Clock::duration t) {
        core->dispatch(peer::ping(1, 1), phone_addr, now + t);
        core->periodic(now + t);
    }

    void sealed(std::uint8_t kind, const peer::Bytes& data) { core->dispatch(cipher->seal(kind, data), phone_addr, now); }

    // The acknowledgement: {sequence, flags}.
    std::optional<std::pair<std::uint32_t, std::uint8_t>> ack() {
        auto d = record_of(4);
        if (!d || d->size() != 5) return std::nullopt;
        return std::pair{peer::rd32(*d, 0), (*d)[4]};
    }

    static peer::Bytes input(std::uint32_t seq, peer::Bytes events) {
        peer::Bytes b;
        peer::le32(b, seq);
        b.insert(b.end(), events.begin(), events.end());
        return b;
    }

    std::optional<peer::PhoneCipher> cipher;
    std::shared_ptr<FakeKeys> fake_keys = std::make_shared<FakeKeys>();
    std::shared_ptr<FakeClipboard> fake_clip = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakePerf> fake_perf = std::make_shared<FakePerf>();
    bool locked = false;
    torvi::chan::Receiver<torvi::deck::DeckAction> deck_rx;
    torvi::chan::Sender<torvi::deck::DeckResult> deck_results;
    torvi::chan::Receiver<torvi::laser::LaserMessage> laser_rx;
    torvi::chan::Sender<std::string> clip_texts;
};

}  // namespace torvi::test::sealed_rig
