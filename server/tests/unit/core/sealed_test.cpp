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

namespace {

using torvi::test::log_count;

// Every batch of input records the core sends.
struct FakeKeys : plat::InputDevice {
    std::vector<std::vector<plat::InputRecord>> sent;
    plat::InputReach state = plat::InputReach::Delivered;
    std::u32string by_entry;  // characters sent as Unicode entry
    std::size_t send(const std::vector<plat::InputRecord>& r) override {
        sent.push_back(r);
        return state == plat::InputReach::Delivered ? r.size() : 0;
    }
    plat::InputReach reach() const override { return state; }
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

peer::Bytes le(std::initializer_list<std::uint8_t> b) { return peer::Bytes(b); }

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

TEST(SealedParse, RemoteInputRecords) {
    using namespace keys::ev;
    const auto seq = [](peer::Bytes b) {
        peer::Bytes r{7, 0, 0, 0};
        r.insert(r.end(), b.begin(), b.end());
        return r;
    };
    struct Case {
        const char* what;
        peer::Bytes data;
        std::optional<std::vector<keys::InputEvent>> want;
    };
    const Case cases[] = {
        {"too short", {1, 0, 0}, std::nullopt},
        {"no events", seq({}), std::vector<keys::InputEvent>{}},
        {"every letter",
         seq({'M', 0xFF, 0xFF, 2, 0, 'W', 1, 0, 0, 0, 'B', 1, 1, 'K', 0x41, 0, 1, 'T', 3, 0, 'a', 0xFF, 'b', 'R'}),
         std::vector<keys::InputEvent>{Move{-1, 2}, Wheel{1, 0}, Button{1, true}, Key{0x41, true},
                                       Text{"a\xEF\xBF\xBD" "b"}, Release{}}},
        {"K cut short after a whole event", seq({'M', 1, 0, 1, 0, 'K', 0x41, 0}), std::nullopt},
        {"text longer than the record", seq({'T', 5, 0, 'a'}), std::nullopt},
        {"unknown letter", seq({'M', 1, 0, 1, 0, 'Z'}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = torvi::protocol::parse_remote_input(c.data);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->sequence, 7u) << c.what;
            EXPECT_EQ(got->events, *c.want) << c.what;
        }
    }
}

TEST(SealedParse, HeldSetsAndPhoneReport) {
    keys::HeldInput h;
    const std::vector<keys::InputEvent> events{keys::ev::Button{0, true}, keys::ev::Button{0, true},
                                               keys::ev::Key{16, true},    keys::ev::Key{17, true},
                                               keys::ev::Key{16, false},   keys::ev::Move{1, 1}};
    for (const auto& e : events) torvi::features::update_id_sets(h, e);
    EXPECT_EQ(h.buttons, std::vector<std::uint8_t>{0});
    EXPECT_EQ(h.keys, std::vector<std::uint16_t>{17});

    peer::Bytes r{1, 150};
    peer::le32(r, 1000);
    peer::le32(r, 64000);
    r.push_back(9);
    EXPECT_FALSE(torvi::protocol::parse_phone_report(peer::View(r).first(10)));
    auto short_report = torvi::protocol::parse_phone_report(r);
    ASSERT_TRUE(short_report);
    EXPECT_EQ(short_report->memory_used_percent, 100);
    EXPECT_EQ(short_report->thermal_state, 6);
    EXPECT_EQ(short_report->storage_total_mib, 64000u);
    EXPECT_FALSE(short_report->memory_total_known);
    peer::le32(r, 8192);
    r.push_back(0xC4);  // -60 dBm
    peer::le16(r, 433);
    peer::le16(r, 5180);
    r.push_back(3);
    auto full = torvi::protocol::parse_phone_report(r);
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->memory_total_known);
    EXPECT_EQ(full->memory_total_mib, 8192u);
    EXPECT_EQ(full->wifi_rssi, -60);
    EXPECT_EQ(full->link_mbps, 433);
    EXPECT_EQ(full->wifi_mhz, 5180);
    EXPECT_TRUE(full->on_usb && full->battery_saver);
}

TEST_F(SealedFixture, RemoteInputIsAppliedInSequenceAndAcknowledged) {
    const peer::Bytes move{'M', 5, 0, 0, 0};
    struct Step {
        std::uint32_t seq;
        bool applied;
        std::uint32_t acked;
    };
    // 0 is always applied without moving the sequence; then only n + 1.
    const Step steps[] = {{0, true, 0}, {1, true, 1}, {2, true, 2}, {2, false, 2}, {4, false, 2}, {3, true, 3}};
    for (const auto& s : steps) {
        const auto before = fake_keys->sent.size();
        sealed(5, input(s.seq, move));
        const auto a = ack();
        ASSERT_TRUE(a) << s.seq;
        EXPECT_EQ(a->first, s.acked) << s.seq;
        EXPECT_EQ(a->second, 1) << s.seq;
        EXPECT_EQ(fake_keys->sent.size() - before, s.applied ? 1u : 0u) << s.seq;
    }
    EXPECT_EQ(core->feature<torvi::features::RemoteInputFeature>().input_seq(), 3u);

    // A locked desktop is reported; a broken record gets no answer at all.
    locked = true;
    sealed(5, input(4, {'K', 0x41, 0}));
    sealed(5, input(4, {'B', 0, 1, 'K', 0x10, 0, 1, 'R'}));
    auto a = ack();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (std::pair<std::uint32_t, std::uint8_t>{4, 1 | 4}));
    // "R" lets go of what the record itself holds down, then the record runs.
    const auto release = keys::release_records({{0}, {0x10}});
    ASSERT_GE(fake_keys->sent.size(), 2u);
    EXPECT_EQ(fake_keys->sent[fake_keys->sent.size() - 2], release);
    EXPECT_EQ(fake_keys->sent.back(), keys::input_records({keys::ev::Button{0, true}, keys::ev::Key{0x10, true}}));

    // Held down and then silent for more than 2 s: let go once.
    const auto batches = fake_keys->sent.size();
    core->periodic(now + 1s);
    EXPECT_EQ(fake_keys->sent.size(), batches);
    core->periodic(now + 2100ms);
    ASSERT_EQ(fake_keys->sent.size(), batches + 1);
    EXPECT_EQ(fake_keys->sent.back(), release);
    core->periodic(now + 3s);
    EXPECT_EQ(fake_keys->sent.size(), batches + 1);

    // With the setting off: flags 0 and nothing typed.
    core->handle_command(torvi::ui::cmd::SetRemoteInput{false}, now);
    const auto typed = fake_keys->sent.size();
    sealed(5, input(5, move));
    a = ack();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (std::pair<std::uint32_t, std::uint8_t>{4, 0}));
    EXPECT_EQ(fake_keys->sent.size(), typed);
}

// Input the desktop did not take in is acknowledged as not delivered, and
// the Phone page says why.
TEST_F(SealedFixture, RemoteInputTheDesktopKeepsOutIsAcknowledgedAsNotDelivered) {
    struct Case {
        plat::InputReach reach;
        std::uint8_t flags;
        const char* page;
    };
    const Case cases[] = {
        {plat::InputReach::Idle, 1 | 2, ""},
        {plat::InputReach::Asking, 1 | 2, "Controle remoto: permita no diálogo do PC"},
        {plat::InputReach::Refused, 1 | 2, "Controle remoto: recusado no PC"},
        {plat::InputReach::Unavailable, 1 | 2, "Controle remoto: este desktop não permite"},
        {plat::InputReach::Delivered, 1, ""},
    };
    for (const auto& c : cases) {
        fake_keys->state = c.reach;
        sealed(5, input(0, {'M', 1, 0, 1, 0}));
        const auto a = ack();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->second, c.flags) << c.page;
        EXPECT_EQ(core->build_snapshot(now).remote_input_failure, c.page);
    }
}

// Text that only some programs read is not told as delivered; the rest is.
TEST_F(SealedFixture, RemoteInputTextSentAsUnicodeEntryIsAcknowledgedAsNotDelivered) {
    fake_keys->by_entry = U"é";
    const auto text = [](const std::string& t) {
        peer::Bytes b{'T', static_cast<std::uint8_t>(t.size()), 0};
        b.insert(b.end(), t.begin(), t.end());
        return b;
    };
    struct Case {
        const char* what;
        peer::Bytes events;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"a pointer move", {'M', 1, 0, 1, 0}, 1},
        {"text the layout has", text("hello"), 1},
        {"text with a character it lacks", text("héllo"), 1 | 2},
    };
    for (const auto& c : cases) {
        sealed(5, input(0, c.events));
        const auto a = ack();
        ASSERT_TRUE(a) << c.what;
        EXPECT_EQ(a->second, c.flags) << c.what;
    }
    EXPECT_EQ(fake_keys->sent.size(), 3u) << "every batch still goes";
}

TEST_F(SealedFixture, RemoteInputDrivesAnXDisplay) {
    torvi::test::Xvfb x;
    TORVI_NEED(x);
    core->feature<torvi::features::RemoteInputFeature>().keys = plat::x_input_device(x.name().c_str());
    x.warp(200, 200);
    peer::Bytes events{'M', 40, 0, 0xF6, 0xFF, 'B', 1, 1, 'B', 1, 0, 'T', 6, 0};
    for (char c : std::string("aé€")) events.push_back(static_cast<std::uint8_t>(c));
    sealed(5, input(0, events));
    ASSERT_TRUE(ack());
    EXPECT_EQ(x.pointer(), (std::pair{240, 190}));
    const auto got = x.events(8);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0].type, torvi::test::Xvfb::Type::ButtonDown);
    EXPECT_EQ(got[0].code, 3u) << "the phone's right button";
    EXPECT_EQ(torvi::test::Xvfb::typed(got), U"aé€");

    // Shift held and then silence: let go after 2 s.
    sealed(5, input(1, {'K', 0x10, 0, 1}));
    ASSERT_TRUE(ack());
    core->periodic(now + 2100ms);
    const auto held = x.events(2);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].type, torvi::test::Xvfb::Type::KeyDown);
    EXPECT_EQ(held[1].type, torvi::test::Xvfb::Type::KeyUp);
    EXPECT_EQ(held[1].code, static_cast<unsigned long>(XK_Shift_L));
    // The display goes before the core's device: a lost X server must not end the process.
}

TEST_F(SealedFixture, InputHeldByAPhoneThatLeftIsLetGo) {
    sealed(5, input(0, {'K', 0x10, 0, 1}));
    ASSERT_TRUE(ack());
    core->periodic(now);
    EXPECT_EQ(fake_keys->sent.size(), 1u);
    core->dispatch(peer::bye(), phone_addr, now);
    core->periodic(now + 100ms);
    ASSERT_EQ(fake_keys->sent.size(), 2u);
    EXPECT_EQ(fake_keys->sent[1], keys::release_records({{}, {0x10}}));
    core->periodic(now + 3s);
    EXPECT_EQ(fake_keys->sent.size(), 2u);
}

TEST_F(SealedFixture, ClipboardTextsBothWays) {
    std::string text(2500, 'x');
    text[0] = 'a';
    text[2499] = 'z';
    auto frags = peer::fragments(9, text);
    ASSERT_EQ(frags.size(), 3u);
    for (auto it = frags.rbegin(); it != frags.rend(); ++it) sealed(2, *it);
    ASSERT_EQ(fake_clip->set.size(), 1u);
    EXPECT_EQ(fake_clip->set[0], (std::pair<std::string, bool>{text, false}));
    for (const auto& f : peer::fragments(10, "senha")) sealed(7, f);
    ASSERT_EQ(fake_clip->set.size(), 2u);
    EXPECT_EQ(fake_clip->set[1], (std::pair<std::string, bool>{"senha", true}));

    // Nothing to answer before the PC has a text.
    sealed(4, {});
    EXPECT_FALSE(record_of(2));

    // A PC text goes out in fragments; the request's answer has an id of its own.
    const std::string pc_text(1500, 'p');
    ASSERT_TRUE(clip_texts.send(pc_text));
    core->periodic(now);
    auto reassemble = [&] {
        peer::Reassembly r;
        std::optional<std::string> got;
        std::optional<std::uint32_t> id;
        for (int i = 0; i < 2 && !got; ++i) {
            auto f = record_of(2);
            // Fragments of a text that follows another within the pacing
            // step go on the core's next turn.
            if (!f) {
                core->periodic(std::chrono::steady_clock::now() + 50ms);
                f = record_of(2);
            }
            if (!f) break;
            id = peer::rd32(*f, 0);
            got = r.feed(*f);
        }
        return std::pair{got, id};
    };
    const auto [pushed, pushed_id] = reassemble();
    EXPECT_EQ(pushed, pc_text);
    sealed(4, {1, 2, 3});
    const auto [answer, answer_id] = reassemble();
    EXPECT_EQ(answer, pc_text);
    ASSERT_TRUE(pushed_id && answer_id);
    EXPECT_NE(*answer_id, *pushed_id);
}

TEST_F(SealedFixture, DeckActionsFollowTheSetting) {
    torvi::settings::set_deck(false);
    sealed(1, le({3, 'v', 'o', 'l'}));
    auto r = record_of(1);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], 0);
    EXPECT_EQ(std::string(r->begin() + 1, r->end()), "Deck desligado no PC (Torvi Server → Celular)");
    EXPECT_FALSE(deck_rx.try_recv());

    torvi::settings::set_deck(true);
    sealed(1, le({}));  // no action type: dropped
    sealed(1, le({3, 'v', 'o', 'l'}));
    auto action = deck_rx.try_recv();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->type, 3);
    EXPECT_EQ(action->text, "vol");
    EXPECT_FALSE(deck_rx.try_recv());

    // A long result is cut to 400 bytes without splitting a character.
    std::string long_text(399, 'a');
    long_text += "é and more";
    ASSERT_TRUE(deck_results.send(torvi::deck::success(long_text)));
    core->periodic(now);
    r = record_of(1);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], 1);
    EXPECT_EQ(std::string(r->begin() + 1, r->end()), std::string(399, 'a'));
}

// The deck worker with the real desktop: keys on a private Xvfb, programs from
// a folder of fakes on PATH, lock, sleep and power through a fake logind.
TEST_F(SealedFixture, DeckRequestsCarriedOutOnTheDesktop) {
    torvi::test::Xvfb x;
    TORVI_NEED(x);
    const auto calls = home.root() / "calls.txt", locked_flag = home.root() / "locked";
    torvi::test::FakeBusService logind(home.root(), torvi::test::fake_logind_script,
                                       {calls.string(), locked_flag.string()});
    TORVI_NEED(logind);
    if (std::system("command -v pwsh >/dev/null 2>&1") == 0) GTEST_SKIP() << "pwsh is installed; the test needs it absent";

    const auto bin = home.root() / "bin";
    for (const char* prog : {"xdg-open"}) {
        // Written whole and then renamed, so the test never reads half a line.
        torvi::test::write_file(bin / prog, "#!/bin/sh\n{ printf '%s|' \"$(basename \"$0\")\" \"$@\"; echo; } > '" +
                                                calls.string() + ".tmp' && mv '" + calls.string() + ".tmp' '" +
                                                calls.string() + "'\n");
        ::chmod((bin / prog).c_str(), 0755);
    }
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const auto old_cwd = std::filesystem::current_path();
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", logind.address().c_str(), 1);
    plat::detail::reset_session_bus();
    std::filesystem::current_path(home.root());
    torvi::test::write_file(home.root() / "-x", "a file whose name looks like an option");

    auto [media_tx, media_rx] = torvi::chan::unbounded<torvi::media::MediaCommand>();
    auto [mixer_tx, mixer_rx] = torvi::chan::unbounded<torvi::mixer::MixerCommand>();
    core->feature<torvi::features::MediaFeature>().media = media_tx;
    core->feature<torvi::features::MediaFeature>().mixer = mixer_tx;
    auto services = torvi::deck::default_services();
    services.input = plat::x_input_device(x.name().c_str());
    services.monitors = std::make_shared<torvi::test::FakeMonitors>(std::vector{torvi::test::panel(0, 30, 100)});
    ASSERT_TRUE(torvi::deck::spawn_deck_thread(std::move(deck_rx), std::move(deck_results), services));
    torvi::settings::set_deck(true);

    struct Row {
        std::uint8_t type;
        std::string text;
        bool ok;
        std::string reply;
        std::string calls = {};  // what the fakes saw
    };
    const Row rows[] = {
        {1, "ctrl+shift+esc", true, "Atalho ctrl+shift+esc"},
        {4, "oi", false, "PC bloqueado: desbloqueie o PC para usar atalhos e textos"},
        {2, "-x", true, "Aberto: -x", "xdg-open|./-x|\n"},
        {3, "printf ok > out.tmp && mv out.tmp out.txt", true, "Executando: printf ok > out.tmp && mv out.tmp out.txt"},
        {3, "backup.ps1", false, "Falha ao executar: No such file or directory"},
        {8, "lock", true, "PC bloqueado", "Lock\n"},
        {8, "sleep", true, "Suspendendo o PC", "Suspend True\n"},
        {8, "restart", true, "Reiniciando em 60 s", "ScheduleShutdown reboot in a minute\n"},
        {8, "shutdown", true, "Desligando em 60 s (use \"Cancelar desligamento\")",
         "ScheduleShutdown poweroff in a minute\n"},
        {8, "cancel", true, "Desligamento cancelado", "CancelScheduledShutdown\n"},
        {8, "refuse:shutdown", false, "Access denied"},
        {8, "refuse:cancel", false, "Access denied"},
        {8, "bright:50", true, "Brilho 50%"},
        {5, "play", true, "Mídia"},
        {6, "down", true, "Volume do PC −"},
        {9, "", false, "ação desconhecida (atualize o servidor)"},
    };
    for (const auto& row_in : rows) {
        auto row = row_in;
        std::filesystem::remove(calls);
        // A refusal of the system's reaches the phone as the failure text.
        const bool refuse = row.text.starts_with("refuse:");
        if (refuse) {
            row.text.erase(0, 7);
            torvi::test::write_file(calls.string() + ".refuse", "");
        } else {
            std::filesystem::remove(calls.string() + ".refuse");
        }
        if (row.type == 4) {
            torvi::test::write_file(locked_flag, "");
            plat::detail::reset_session_bus();  // the lock state is cached for 0.5 s
        }
        peer::Bytes req{row.type};
        req.insert(req.end(), row.text.begin(), row.text.end());
        sealed(1, req);
        std::optional<peer::Bytes> r;
        for (int i = 0; i < 40 && !r; ++i) {
            core->periodic(now);
            r = record_of(1);
        }
        std::filesystem::remove(locked_flag);
        ASSERT_TRUE(r) << row.text;
        EXPECT_EQ((*r)[0], row.ok ? 1 : 0) << row.text;
        EXPECT_EQ(std::string(r->begin() + 1, r->end()), row.reply) << row.text;
        // Started programs are not waited for.
        for (int i = 0; i < 200 && !row.calls.empty() && !std::filesystem::exists(calls); ++i)
            std::this_thread::sleep_for(10ms);
        if (!row.calls.empty()) {
            EXPECT_EQ(torvi::test::read_file(calls), row.calls) << row.text;
        }
    }

    // The shortcut's keys in order; nothing typed while locked.
    const auto keys = x.events(10, 500ms);
    std::vector<unsigned long> downs;
    for (const auto& e : keys) {
        if (e.type == torvi::test::Xvfb::Type::KeyDown) downs.push_back(e.code);
    }
    EXPECT_EQ(downs, (std::vector<unsigned long>{XK_Control_L, XK_Shift_L, XK_Escape}));
    for (int i = 0; i < 200 && !std::filesystem::exists(home.root() / "out.txt"); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(torvi::test::read_file(home.root() / "out.txt"), "ok");

    // Media and volume follow-ups reach their workers.
    std::optional<torvi::media::msg::Action> action;
    while (auto m = media_rx.try_recv()) {
        if (auto* a = std::get_if<torvi::media::msg::Action>(&*m)) action = *a;
    }
    ASSERT_TRUE(action);
    EXPECT_EQ(action->action, 3);
    EXPECT_EQ(action->value, 0u);
    std::optional<std::int8_t> step;
    while (auto m = mixer_rx.try_recv()) {
        if (auto* v = std::get_if<torvi::mixer::msg::MasterStep>(&*m)) step = v->step;
    }
    EXPECT_EQ(step, -1);

    // The worker stops once its channel closes. What it holds of the desktop
    // (the X connection) must be let go before this process exits, or the
    // worker tears it down beside the process's own statics.
    core->feature<torvi::features::DeckFeature>().actions = {};
    const auto released = [&] { return services.input.use_count() == 1 && services.monitors.use_count() == 1; };
    for (const auto end = std::chrono::steady_clock::now() + 60s;
         !released() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(released()) << "the deck worker did not end with its channel";

    std::filesystem::current_path(old_cwd);
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    plat::detail::reset_session_bus();
}

// A media request of the deck goes from the deck worker through the media
// worker to the player on a private session bus.
TEST_F(SealedFixture, DeckMediaRequestReachesThePlayer) {
    const std::string started =
        torvi::test::run_out("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null");
    const auto nl = started.find('\n');
    if (nl == std::string::npos) {
        if (!torvi::testx::on_path("dbus-daemon")) GTEST_SKIP() << "dbus-daemon (package dbus) is not installed";
        FAIL() << "dbus-daemon is installed but did not start";
    }
    const int bus_pid = std::atoi(started.c_str() + nl + 1);
    std::optional<std::string> old_bus;
    if (const char* d = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_bus = d;
    setenv("DBUS_SESSION_BUS_ADDRESS", started.substr(0, nl).c_str(), 1);
    torvi::test::MediaThread media_worker;
    {
        torvi::test::FakePlayer player("org.mpris.MediaPlayer2.fake", "");
        auto [media_tx, media_rx] = torvi::chan::unbounded<torvi::media::MediaCommand>();
        core->feature<torvi::features::MediaFeature>().media = media_tx;
        ASSERT_TRUE(torvi::media::spawn_media_thread(std::move(*plat::UdpSocket::bind(0, true)), std::move(media_rx),
                                                     false));
        ASSERT_TRUE(media_worker.find());
        auto services = torvi::deck::default_services();
        services.input = fake_keys;
        services.desktop_locked = [] { return false; };
        ASSERT_TRUE(torvi::deck::spawn_deck_thread(std::move(deck_rx), std::move(deck_results), services));
        torvi::settings::set_deck(true);

        sealed(1, le({5, 'p', 'l', 'a', 'y'}));
        std::optional<peer::Bytes> r;
        for (int i = 0; i < 40 && !r; ++i) {
            core->periodic(now);
            r = record_of(1);
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(std::string(r->begin() + 1, r->end()), "Mídia");
        EXPECT_TRUE(player.got("PlayPause"));
        core->feature<torvi::features::MediaFeature>().media = {};
    }
    // Its last poll of the bus must not meet the process's exit.
    EXPECT_TRUE(media_worker.ended()) << "the media worker outlived its channel";
    ::kill(bus_pid, SIGTERM);
    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", old_bus->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// Nobody draws the dot: the oldest points give way, counted like other drops,
// and the switch still gets through.
TEST_F(SealedFixture, ALaserNobodyDrawsKeepsTheNewestPointsAndTheSwitch) {
    for (std::uint16_t i = 0; i < 100; ++i) sealed(6, le({1, static_cast<std::uint8_t>(i), 0, 0, 0}));
    core->handle_command(torvi::ui::cmd::SetLaser{false}, now);
    sealed(6, le({1, 100, 0, 0, 0}));
    std::vector<std::uint16_t> xs;
    int switches = 0;
    while (auto m = laser_rx.try_recv()) {
        if (const auto* p = std::get_if<torvi::laser::msg::Point>(&*m)) xs.push_back(p->x);
        switches += std::holds_alternative<torvi::laser::msg::Enable>(*m);
    }
    EXPECT_EQ(switches, 1);
    ASSERT_EQ(xs.size(), torvi::laser::channel_capacity) << "the switch waits beside a full queue";
    EXPECT_EQ(xs.front(), 100 - xs.size() + 1) << "the oldest went";
    EXPECT_EQ(xs.back(), 100);
    EXPECT_EQ(torvi::test::log_count("[UDP] fila cheia, descartados: laser"), 1u);
}

TEST_F(SealedFixture, BatteryReportLaserAndPerformance) {
    sealed(3, le({50, 1, 0}));
    EXPECT_FALSE(core->feature<torvi::features::BatteryFeature>().battery);
    sealed(3, le({50, 1, 0x2C, 0x01}));  // 30.0 °C
    ASSERT_TRUE(core->feature<torvi::features::BatteryFeature>().battery);
    EXPECT_EQ(core->build_snapshot(now).battery_text, "Bateria do celular: 50% ⚡ carregando · 30 °C");

    sealed(6, le({1, 0, 0x80, 0xFF}));
    EXPECT_FALSE(laser_rx.try_recv());
    sealed(6, le({1, 0, 0x80, 0xFF, 0xFF}));
    auto p = laser_rx.try_recv();
    ASSERT_TRUE(p);
    const auto* point = std::get_if<torvi::laser::msg::Point>(&*p);
    ASSERT_TRUE(point);
    EXPECT_TRUE(point->pointing);
    EXPECT_EQ(point->x, 0x8000);
    EXPECT_EQ(point->y, 0xFFFF);

    peer::Bytes report(11, 0);
    report[0] = 1;
    report[1] = 42;
    sealed(8, peer::Bytes(report.begin(), report.begin() + 10));
    EXPECT_FALSE(core->build_snapshot(now).phone_report);
    EXPECT_EQ(fake_perf->touched, 0);
    sealed(8, report);
    const auto snap = core->build_snapshot(now);
    ASSERT_TRUE(snap.phone_report);
    EXPECT_EQ(snap.phone_report->memory_used_percent, 42);
    EXPECT_FALSE(core->build_snapshot(now + 41s).phone_report);
    EXPECT_EQ(fake_perf->touched, 1);

    // Figures at most every 2 s while the request is younger than 10 s.
    fake_perf->sample = torvi::perf::Sample{12, 34, 56, 16000};
    const Clock::duration turns[] = {0ms, 1s, 1999ms, 2s, 3s, 4s, 9s, 10s};
    int sent = 0;
    for (auto t : turns) turn_at(t);
    for (;;) {
        auto r = record_of(5);
        if (!r) break;
        ++sent;
        peer::Bytes want{12, 34, 56};
        peer::le32(want, 16000);
        EXPECT_EQ(*r, want);
    }
    EXPECT_EQ(sent, 4);  // at 0, 2, 4 and 9 s; none once the request is 10 s old
}

// Each kind acts on a record of the shortest length the protocol's table
// names and ignores one a byte shorter; a kind the PC does not know reaches
// nothing.
TEST_F(SealedFixture, EachKindActsFromItsShortestRecord) {
    torvi::settings::set_deck(true);
    // Id, total 1, offset 0 and no data: a text of one byte.
    const auto fragment = [](std::uint32_t id) {
        peer::Bytes f;
        peer::le32(f, id);
        peer::le32(f, 1);
        peer::le32(f, 0);
        return f;
    };
    const auto clipboard_took = [this](bool sensitive) {
        const bool took = fake_clip->set.size() == 1 && fake_clip->set[0].second == sensitive;
        fake_clip->set.clear();
        return took;
    };
    struct Row {
        const char* what;
        std::uint8_t kind;
        peer::Bytes shortest;
        std::function<bool()> acted;
    };
    const Row rows[] = {
        {"deck", 1, le({3}), [&] { return deck_rx.try_recv().has_value(); }},
        {"clipboard text", 2, fragment(21), [&] { return clipboard_took(false); }},
        {"battery", 3, le({50, 1, 0x2C, 0x01}), [&] { return core->feature<torvi::features::BatteryFeature>().battery.has_value(); }},
        {"remote input", 5, input(0, {}), [&] { return ack().has_value(); }},
        {"laser", 6, le({1, 0, 0, 0, 0}), [&] { return laser_rx.try_recv().has_value(); }},
        {"sensitive clipboard text", 7, fragment(22), [&] { return clipboard_took(true); }},
        {"phone report", 8, peer::Bytes(11, 0), [&] { return core->build_snapshot(now).phone_report.has_value(); }},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.shortest.size(), torvi::protocol::sealed_from_phone(row.kind)->min_length) << row.what;
        sealed(row.kind, peer::Bytes(row.shortest.begin(), row.shortest.end() - 1));
        EXPECT_FALSE(row.acted()) << row.what << " a byte short";
        sealed(row.kind, row.shortest);
        EXPECT_TRUE(row.acted()) << row.what;
    }

    // Unknown kinds, and an empty deck record even with the deck off, get no answer.
    const std::uint8_t unknown[] = {0, 9, 200, 255};
    for (auto kind : unknown) sealed(kind, peer::Bytes(32, 1));
    torvi::settings::set_deck(false);
    sealed(1, {});
    EXPECT_FALSE(record());
    EXPECT_FALSE(deck_rx.try_recv());
    EXPECT_FALSE(laser_rx.try_recv());
    EXPECT_TRUE(fake_clip->set.empty());
    EXPECT_TRUE(fake_keys->sent.empty());
}

TEST_F(SealedFixture, LockStateOnChangeAndEvery5s) {
    auto lock_records = [&](std::initializer_list<std::pair<Clock::duration, bool>> turns) {
        std::vector<std::uint8_t> got;
        for (auto [t, l] : turns) {
            locked = l;
            turn_at(t);
        }
        while (auto r = record_of(6)) got.push_back(r->at(0));
        return got;
    };
    EXPECT_EQ(lock_records({{0s, false}, {1s, false}, {2s, true}, {3s, true}, {4s, false}, {8s, false}, {9s, false}}),
              (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

TEST_F(SealedFixture, FindPhoneRingsThreeTimes) {
    core->handle_command(torvi::ui::cmd::FindPhone{true}, now);
    for (auto t : {0ms, 300ms, 700ms, 1000ms, 1400ms, 2100ms, 3000ms}) core->periodic(now + t);
    int rings = 0;
    while (auto r = record_of(3)) {
        EXPECT_EQ(*r, le({1}));
        ++rings;
    }
    EXPECT_EQ(rings, 3);
}

TEST_F(SealedFixture, TamperedAndReplayedRecordsReachNothing) {
    auto tampered = cipher->seal(5, input(0, {'M', 1, 0, 1, 0}));
    tampered.back() ^= 1;
    const auto replayed = cipher->seal(2, peer::fragments(3, "oi")[0]);
    sealed(6, le({1, 0, 0, 0, 0}));  // a good record before, so the replay is a true repeat
    (void)laser_rx.try_recv();
    core->dispatch(replayed, phone_addr, now);
    ASSERT_EQ(fake_clip->set.size(), 1u);

    struct Case {
        const char* what;
        peer::Bytes datagram;
    };
    const Case cases[] = {{"tampered", tampered}, {"replayed", replayed}};
    for (const auto& c : cases) {
        const auto before = log_count("[SEC] pacote cifrado rejeitado");
        now += 1s;  // the log takes one such line a second
        core->dispatch(c.datagram, phone_addr, now);
        EXPECT_EQ(log_count("[SEC] pacote cifrado rejeitado"), before + 1) << c.what;
    }
    EXPECT_TRUE(fake_keys->sent.empty());
    EXPECT_EQ(fake_clip->set.size(), 1u);
    EXPECT_FALSE(laser_rx.try_recv());
    EXPECT_FALSE(record_of(4));
}

}  // namespace

TEST_F(SealedFixture, TurningRemoteInputOffLetsGoOfWhatThePhoneHolds) {
    sealed(5, input(1, {'B', 0, 1, 'K', 0x10, 0, 1}));
    ASSERT_TRUE(record_of(4)) << "acknowledged";
    const auto sent = fake_keys->sent.size();
    core->handle_command(torvi::ui::cmd::SetRemoteInput{false}, now);
    ASSERT_EQ(fake_keys->sent.size(), sent + 1);
    EXPECT_EQ(fake_keys->sent.back(), keys::release_records({{0}, {0x10}}));
    core->handle_command(torvi::ui::cmd::SetRemoteInput{false}, now);
    EXPECT_EQ(fake_keys->sent.size(), sent + 1) << "nothing is held any more";
    sealed(5, input(2, {'M', 5, 0, 0, 0}));
    EXPECT_EQ(fake_keys->sent.size(), sent + 1) << "input is ignored while off";
}
