#include "core/corestate.hpp"
#include "features/battery/battery.hpp"

#include "audio/audiodrv.hpp"
#include "base/appstate.hpp"
#include "base/filewriter.hpp"
#include "base/i18n.hpp"
#include "base/log.hpp"
#include "link/netpath.hpp"
#include "phone_crypto.hpp"
#include "phone_wire.hpp"
#include "platform/netif.hpp"
#include "support/core_phone.hpp"
#include "support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <sys/stat.h>

namespace sec = torvi::security;
namespace plat = torvi::platform;
using torvi::main::Clock;
using namespace std::chrono_literals;

namespace {

using CoreFixture = torvi::test::CorePhoneFixture;
using torvi::test::log_count;

TEST_F(CoreFixture, SessionStartIsRefusedWithItsReason) {
    const auto token = discover_token();
    peer::B16 other_id;
    other_id.fill(0x33);
    peer::B32 wrong_key;
    wrong_key.fill(0x44);
    peer::B16 never_issued;
    never_issued.fill(0x55);
    struct Case {
        const char* what;
        peer::Bytes datagram;
        std::uint8_t reason;
    };
    const Case cases[] = {
        {"no trailer", start(), 1},
        {"unknown phone", peer::with_session_trailer(start(), other_id, token, pair_key), 2},
        {"bad proof", peer::with_session_trailer(start(), phone_id, token, wrong_key), 2},
        {"token never issued", peer::with_session_trailer(start(), phone_id, never_issued, pair_key), 3},
    };
    for (const auto& c : cases) {
        from_phone(c.datagram);
        auto d = reply(peer::type::session_refused);
        ASSERT_TRUE(d) << c.what;
        ASSERT_EQ(d->size(), 5u) << c.what;
        EXPECT_EQ((*d)[4], c.reason) << c.what;
        EXPECT_FALSE(core->session()) << c.what;
    }
    // The refusals spent nothing: the token still starts a paired session.
    from_phone(peer::with_session_trailer(start(), phone_id, token, pair_key));
    ASSERT_TRUE(core->session());
    EXPECT_TRUE(core->session()->paired);
}

TEST_F(CoreFixture, PairedSessionSealsBothWaysAndItsTokenIsSpent) {
    const auto token = discover_token();
    const auto start_datagram = peer::with_session_trailer(start(), phone_id, token, pair_key);
    from_phone(start_datagram);
    ASSERT_TRUE(core->session() && core->session()->paired);
    EXPECT_EQ(core->session()->phone_name, "Pixel");
    EXPECT_TRUE(reply(peer::type::stream_state));

    // PC to phone: the lock state goes out sealed on the first periodic turn.
    core->periodic(now);
    peer::PhoneCipher cipher(peer::udp_key(pair_key, token));
    auto sealed = reply(peer::type::sealed);
    ASSERT_TRUE(sealed);
    auto opened = cipher.open(*sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->first, 6);
    const auto counter = core->session()->cipher->send_counter();

    // A re-send of the same start keeps the cipher and its counters.
    from_phone(start_datagram);
    ASSERT_TRUE(core->session()->paired);
    EXPECT_EQ(core->session()->cipher->send_counter(), counter);

    // Phone to PC: a record opens once; its replay is rejected.
    const auto record = cipher.seal(4, peer::bytes_of("hi"));
    const auto rejected_before = log_count("[SEC] pacote cifrado rejeitado");
    from_phone(record);
    EXPECT_EQ(log_count("[SEC] pacote cifrado rejeitado"), rejected_before);
    from_phone(record);
    EXPECT_EQ(log_count("[SEC] pacote cifrado rejeitado"), rejected_before + 1);

    // The captured start, from another address or after the session: spent.
    const auto thief = plat::SockAddr::loopback(static_cast<std::uint16_t>(phone_addr.port == 1 ? 2 : 1));
    from_phone(peer::bye());
    EXPECT_FALSE(core->session());
    from_phone(start_datagram, thief);
    from_phone(start_datagram);
    auto d = reply(peer::type::session_refused);
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)[4], 3);
    EXPECT_FALSE(core->session());
}

TEST_F(CoreFixture, UnpairedSessionIgnoresSealedRecordsAndBusyPcRefusesOthers) {
    core->set_require_pairing(false);
    peer::B32 wrong_key;
    wrong_key.fill(0x44);
    from_phone(peer::with_session_trailer(start(), phone_id, discover_token(), wrong_key));
    ASSERT_TRUE(core->session());
    EXPECT_FALSE(core->session()->paired);
    const auto before = log_count("[SEC] pacote cifrado rejeitado");
    from_phone(peer::PhoneCipher(pair_key).seal(4, peer::bytes_of("x")));
    EXPECT_EQ(log_count("[SEC] pacote cifrado rejeitado"), before);  // dropped unread

    // Another socket within 3 s of the phone's last datagram.
    auto other = plat::UdpSocket::bind(0, true);
    ASSERT_TRUE(other);
    other->set_recv_timeout(300ms);
    const auto other_addr = plat::SockAddr::loopback(other->local_port());
    now += 2900ms;
    from_phone(start(), other_addr);
    std::array<std::uint8_t, 1500> buf{};
    auto r = other->recv_from(buf);
    ASSERT_TRUE(r);
    const peer::Bytes busy(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->length));
    ASSERT_TRUE(peer::is_msg(busy, peer::type::pc_busy));
    EXPECT_EQ(std::string(busy.begin() + 5, busy.end()), "127.0.0.1");
    EXPECT_EQ(busy[4], 9);
    EXPECT_EQ(core->session()->addr, phone_addr);

    now += 100ms;  // 3 s of silence: the other socket takes over
    from_phone(start(), other_addr);
    ASSERT_TRUE(core->session());
    EXPECT_EQ(core->session()->addr, other_addr);
}

TEST(CoreTexts, SnapshotTextsFollowTheState) {
    torvi::i18n::init_language("pt");
    using torvi::features::PhoneBattery;
    const std::vector<std::string> none, two{"Pixel", "Moto"};
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {torvi::main::status_line_text(std::string("Pareado com X"), "Pixel", two), "Pareado com X"},
        {torvi::main::status_line_text(std::nullopt, "Pixel", two), "🔒 Conexão pareada com Pixel"},
        {torvi::main::status_line_text(std::nullopt, std::nullopt, two), "Celulares pareados: Pixel, Moto"},
        {torvi::main::status_line_text(std::nullopt, std::nullopt, none),
         "Nenhum celular pareado — no app toque em PAREAR COM ESTE PC"},
        {torvi::features::battery_text({55, true, 31.6f, {}}), "Bateria do celular: 55% ⚡ carregando · 32 °C"},
        {torvi::features::battery_text({20, false, 30.f, {}}), "Bateria do celular: 20% · BATERIA BAIXA · 30 °C"},
        {torvi::features::battery_text({21, false, 30.4f, {}}), "Bateria do celular: 21% · 30 °C"},
        {torvi::features::tooltip_text(std::nullopt), "Torvi"},
        {torvi::features::tooltip_text(PhoneBattery{80, true, 0, {}}), "Torvi · celular 80% ⚡"},
        {torvi::features::tooltip_text(PhoneBattery{15, false, 0, {}}), "Torvi · celular 15% · bateria baixa"},
        {torvi::features::tooltip_text(PhoneBattery{50, false, 0, {}}), "Torvi · celular 50%"},
        {torvi::main::version_mismatch_text(std::nullopt), "O app do celular é anterior à 2.5.2: atualize-o (PC 2.24.3)."},
        {torvi::main::version_mismatch_text("2.24.0"), ""},
        {torvi::main::version_mismatch_text("2.25.0"),
         "Versões diferentes: celular 2.25.0 · PC 2.24.3. Atualize o servidor do PC."},
        {torvi::main::version_mismatch_text("2.9.9"),
         "Versões diferentes: celular 2.9.9 · PC 2.24.3. Atualize o celular (o app oferece a atualização pelo PC)."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(CoreFixture, SnapshotNamesThePairingPhoneAndTheDriverSwitch) {
    {
        std::lock_guard lk(core->pairing.slot->mu);
        core->pairing.slot->request = {"Moto", std::nullopt, 0};
    }
    torvi::audiodrv::switch_busy.store(true);
    auto snap = core->build_snapshot(now);
    torvi::audiodrv::switch_busy.store(false);
    EXPECT_EQ(snap.pairing_phone_name, "Moto");
    EXPECT_FALSE(snap.pairing_code);
    EXPECT_TRUE(snap.driver_switch_running);
    EXPECT_FALSE(core->build_snapshot(now).driver_switch_running);
}

TEST_F(CoreFixture, SnapshotCarriesTheSessionAtMostEvery250ms) {
    core->set_require_pairing(false);
    from_phone(start());
    const Clock::duration turns[] = {0ms, 100ms, 249ms, 250ms, 400ms, 500ms};
    std::size_t sent = 0;
    for (std::size_t i = 0; i < std::size(turns); ++i) {
        // A value that changes at every turn.
        core->feature<torvi::features::BatteryFeature>().battery =
            torvi::features::PhoneBattery{static_cast<std::uint8_t>(40 + i), false, 25, now};
        core->periodic(now + turns[i]);
        while (snapshots.try_recv()) ++sent;
    }
    EXPECT_EQ(sent, 3u);
    // What the window already has is not sent again.
    core->periodic(now + 750ms);
    EXPECT_FALSE(snapshots.try_recv());
    core->feature<torvi::features::BatteryFeature>().battery = torvi::features::PhoneBattery{40, false, 25, now};
    const auto s = core->build_snapshot(now);
    EXPECT_TRUE(s.server_on);
    EXPECT_EQ(s.peer, "127.0.0.1 · app 2.24.3");
    EXPECT_EQ(s.phone_name, "Celular (não pareado)");
    EXPECT_EQ(s.phone_address, "127.0.0.1");
    EXPECT_FALSE(s.phone_paired);
    EXPECT_TRUE(s.app_switches_sound);
    EXPECT_FALSE(s.streaming);
    EXPECT_EQ(s.battery_percent, 40);
    EXPECT_EQ(s.paired_names, std::vector<std::string>{"Pixel"});
    EXPECT_EQ(s.notice_text, "");
    // Past 180 s the battery report is unknown again.
    EXPECT_EQ(core->build_snapshot(now + 181s).battery_percent, -1);

    // More than 5 s of silence ends the session, with a line in the feed.
    core->periodic(now + 5300ms);
    EXPECT_FALSE(core->session());
    EXPECT_FALSE(core->build_snapshot(now + 5300ms).peer);
    core->periodic(now + 5600ms);
    const auto newest = torvi::appstate::with_state([](auto& st) { return st.activity.front().text; });
    EXPECT_EQ(newest, "127.0.0.1 desconectado");
}

// Off screen with no phone the core wakes only for the five seconds'
// rescans; on screen with nothing new, once a second; on screen after a
// command, or while a pairing request waits, four times; with a phone the
// second's work waits a little for the phone's ping, and a silent phone's
// session ends at its own deadline; the window's return asks for a snapshot
// at once.
TEST_F(CoreFixture, TheCoreWakesAsOftenAsWhatItFollowsNeeds) {
    auto on_screen = std::make_shared<std::atomic<bool>>(false);
    core->window_visible = on_screen;
    core->periodic(now);
    while (snapshots.try_recv()) {
    }
    const auto soon = now + 10ms;
    EXPECT_EQ(core->next_due(soon), now + 5s);
    on_screen->store(true);
    EXPECT_EQ(core->next_due(soon), now + 1s) << "nothing new to show";
    core->handle_command(torvi::ui::cmd::SetRequirePairing{true}, soon);
    EXPECT_EQ(core->next_due(soon), soon) << "what a command changed is shown at once";
    core->periodic(soon);
    EXPECT_TRUE(snapshots.try_recv()) << "the window had none since it showed";
    core->handle_command(torvi::ui::cmd::SetRequirePairing{true}, soon);
    EXPECT_EQ(core->next_due(soon), now + 250ms) << "a second news waits for the tick";

    core->periodic(soon);
    EXPECT_FALSE(snapshots.try_recv()) << "not yet the tick";
    core->handle_command(torvi::ui::cmd::WindowShown{}, soon);
    core->periodic(soon);
    EXPECT_TRUE(snapshots.try_recv()) << "asked for at once";

    on_screen->store(false);
    {
        std::lock_guard lk(core->pairing.slot->mu);
        core->pairing.slot->request = {"Pixel", now, 123456};
    }
    EXPECT_EQ(core->next_due(soon), now + 250ms);
    {
        std::lock_guard lk(core->pairing.slot->mu);
        core->pairing.slot->request = {};
    }
    core->set_require_pairing(false);
    const auto started = now;
    now += 300ms;
    from_phone(start());
    ASSERT_TRUE(core->session());
    for (auto t : {1s, 2s, 3s, 4s}) core->periodic(started + t);
    EXPECT_EQ(core->next_due(started + 4010ms), started + 5s + 150ms) << "with a phone, the second waits for a ping";
    core->periodic(started + 5s);
    ASSERT_TRUE(core->session());
    EXPECT_EQ(core->next_due(started + 5010ms), now + 5s + 1ms) << "the session's silence, not the next tick";
    core->periodic(now + 5s + 1ms);
    EXPECT_FALSE(core->session());
}

// A transfer's rate and time left move by themselves: on screen the
// quarter-second tick holds while it runs, and ends with it.
TEST_F(CoreFixture, AShownTransferKeepsTheQuarterSecondTick) {
    core->periodic(now);
    EXPECT_EQ(core->next_due(now + 10ms), now + 1s);
    torvi::link::set_progress(*core->workers.link, "a.bin", false, 1, 100);
    core->periodic(now + 1s);
    EXPECT_EQ(core->next_due(now + 1010ms), now + 1250ms);
    torvi::link::set_status(*core->workers.link, "", false);
    core->periodic(now + 1250ms);
    EXPECT_EQ(core->next_due(now + 1260ms), now + 2s);
}

// The window's capture line carries both of the capture's descriptions.
TEST_F(CoreFixture, SnapshotCarriesTheCapturesFormatAndPeriod) {
    torvi::testing::PulseDaemon pa("load-module module-null-sink sink_name=speaker rate=44100 channels=2 "
                                   "sink_properties=device.description=Speaker\n"
                                   "set-default-sink speaker\n");
    TORVI_NEED(pa);
    core->set_require_pairing(false);
    from_phone(start());
    from_phone(peer::stream_control(true, 1));
    // The capture starts on a thread of its own; a later turn takes it.
    const auto started = [&] { return core->session() && core->session()->capture; };
    for (int i = 0; i < 250 && !started(); ++i) {
        core->periodic(now);
        if (!started()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(started()) << "the capture did not start";
    const auto s = core->build_snapshot(now);
    EXPECT_EQ(s.capture_device, "Speaker");
    EXPECT_EQ(s.capture_format,
              "44100 Hz · 2 ch · F32 · período padrão (o servidor de som não expõe o período do motor)");
}

TEST(CoreBind, PortInUseIsShownAndTakenOnceFree) {
    torvi::i18n::init_language("pt");
    auto holder = plat::UdpSocket::bind(0);
    ASSERT_TRUE(holder);
    const std::uint16_t port = holder->local_port();
    auto [tx, rx] = torvi::chan::unbounded<torvi::ui::UiSnapshot>();
    std::optional<plat::UdpSocket> bound;
    std::thread binder([&, tx = tx]() mutable { bound = torvi::main::bind_core_socket(tx, port); });
    auto snap = rx.recv_timeout(10s);
    ASSERT_TRUE(snap);
    EXPECT_NE(snap->notice_text.find("A porta UDP " + std::to_string(port) + " já está em uso"), std::string::npos);
    EXPECT_FALSE(snap->server_on);
    holder = std::unexpected(plat::UdpBindError{});
    binder.join();
    ASSERT_TRUE(bound && bound->valid());
    EXPECT_EQ(bound->local_port(), port);
}

}  // namespace

namespace {

TEST_F(CoreFixture, ServerSwitchEndsTheSessionAndCommandsGoBeforeDatagrams) {
    core->set_require_pairing(false);
    from_phone(start());
    ASSERT_TRUE(core->session());

    // A datagram already waiting and a command sent after it: the command runs first.
    auto [tx, rx] = torvi::chan::unbounded<torvi::ui::UiCommand>();
    const auto core_addr = plat::SockAddr::loopback(core->port());
    ASSERT_TRUE(phone.send_to(peer::discover(), core_addr));
    tx.send(torvi::ui::cmd::ToggleServer{});
    core->turn(rx);
    EXPECT_FALSE(core->server_on());
    EXPECT_FALSE(core->session());
    EXPECT_TRUE(reply(peer::type::bye)) << "the phone is told the session ended";
    core->turn(rx);  // reads the discover and drops it
    EXPECT_FALSE(reply(peer::type::hello_reply));
    core->periodic(Clock::now() + 1s);
    std::optional<torvi::ui::UiSnapshot> snap;
    while (auto s = snapshots.try_recv()) snap = std::move(*s);
    ASSERT_TRUE(snap) << "snapshots go on while the server is off";
    EXPECT_FALSE(snap->server_on);

    tx.send(torvi::ui::cmd::ToggleServer{});
    core->turn(rx);
    from_phone(peer::discover());
    EXPECT_TRUE(reply(peer::type::hello_reply));
}

TEST_F(CoreFixture, ABurstLongerThanABatchIsAnsweredWholeAndInOrder) {
    auto [tx, rx] = torvi::chan::unbounded<torvi::ui::UiCommand>();
    const auto core_addr = plat::SockAddr::loopback(core->port());
    const std::size_t burst = 3 * torvi::main::datagram_batch + 4;
    for (std::uint64_t i = 0; i < burst; ++i) ASSERT_TRUE(phone.send_to(peer::ping(i, 1.0f), core_addr));
    // A turn takes a whole batch, so four turns answer them all.
    for (int t = 0; t < 4; ++t) core->turn(rx);
    std::vector<std::uint64_t> stamps;
    while (auto pong = reply(peer::type::pong)) {
        ASSERT_GE(pong->size(), 12u);
        std::uint64_t stamp = 0;
        for (int b = 7; b >= 0; --b) stamp = stamp << 8 | (*pong)[4 + static_cast<std::size_t>(b)];
        stamps.push_back(stamp);
    }
    ASSERT_EQ(stamps.size(), burst);
    for (std::uint64_t i = 0; i < burst; ++i) EXPECT_EQ(stamps[i], i);
}

}  // namespace

TEST_F(CoreFixture, PhoneOnTheUsbAdapterShowsAsSuch) {
    // A USB tethering adapter whose prefix holds the phone's loopback address.
    torvi::netpath::Services fake;
    fake.list_interfaces = [] {
        plat::NetInterface usb;
        usb.name = "usb0";
        usb.driver = "rndis_host";
        usb.ipv4 = {{{127, 0, 0, 1}, 8}};
        usb.index = 7;
        usb.up = true;
        return std::expected<std::vector<plat::NetInterface>, std::string>(std::vector{usb});
    };
    auto old = torvi::netpath::detail::replace_services(fake);
    core->set_require_pairing(false);
    from_phone(start());
    core->periodic(now);
    const auto s = core->build_snapshot(now);
    EXPECT_TRUE(s.peer_on_usb);
    EXPECT_TRUE(s.usb_adapter_present);
    EXPECT_EQ(log_count("[CONN] celular conectado pelo cabo USB"), 1u);
    torvi::netpath::detail::replace_services(old);
}

namespace {

// The summed "(+N omitidas)" of the lines holding `needle`, and their number.
std::pair<std::size_t, std::uint64_t> lines_and_left_out(const std::string& needle) {
    std::size_t lines = 0;
    std::uint64_t left_out = 0;
    for (const auto& l : torvi::log::recent_lines()) {
        if (l.find(needle) == std::string::npos) continue;
        const auto at = l.find(" (+");
        if (at != std::string::npos) left_out += std::stoull(l.substr(at + 3));
        if (l.find(needle + " (+") == std::string::npos) ++lines;  // a summary is not a line of its own
    }
    return {lines, left_out};
}

}  // namespace

// Whatever the number of sources, outside input buys a few lines a second
// per kind and one activity entry per source a minute; every line left out
// is counted in a later line or summary.
TEST_F(CoreFixture, FloodsOfOutsideInputCostAFewLinesASecond) {
    enum class Flood { BusyFromTwoAddresses, FailedPairings, DiscoversFromManyAddresses, BadSealedRecords };
    struct Row {
        const char* what;
        Flood flood;
        const char* needle;
    };
    const Row rows[] = {
        {"session starts while busy", Flood::BusyFromTwoAddresses, "recusado: PC em uso"},
        {"failed pairings", Flood::FailedPairings, "[SEC] Pareamento não concluído"},
        {"discovers", Flood::DiscoversFromManyAddresses, "[CONN] OFFER"},
        {"bad sealed records", Flood::BadSealedRecords, "[SEC] pacote cifrado rejeitado"},
    };
    constexpr int seconds = 3, per_second = 500;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        torvi::log::detail::reset();
        auto [outcomes_tx, outcomes_rx] = torvi::chan::unbounded<sec::PairingOutcome>();
        core->pairing.results_tx = outcomes_tx;
        core->pairing.results = std::move(outcomes_rx);
        if (row.flood == Flood::BusyFromTwoAddresses || row.flood == Flood::BadSealedRecords) paired_session();
        const auto activity_before = torvi::appstate::activity_changes.load();
        std::uint64_t sent = 0;
        for (int s = 0; s < seconds; ++s) {
            const auto lines_before = lines_and_left_out(row.needle).first;
            for (int i = 0; i < per_second; ++i) {
                now += 2ms;
                const auto other = plat::SockAddr::v4(127, 1, static_cast<std::uint8_t>(i >> 8),
                                                      static_cast<std::uint8_t>(i), 40000);
                switch (row.flood) {
                case Flood::BusyFromTwoAddresses:
                    from_phone(peer::ping(1, 1));  // the phone stays, so the PC stays busy
                    from_phone(start(), plat::SockAddr::v4(127, 0, 0, static_cast<std::uint8_t>(2 + i % 2), 40000));
                    break;
                case Flood::FailedPairings:
                    (void)core->pairing.results_tx.send({false, "Código recusado no PC", other.ip_text()});
                    core->periodic(now);
                    break;
                case Flood::DiscoversFromManyAddresses: from_phone(peer::discover(), other); break;
                case Flood::BadSealedRecords: {
                    peer::Bytes junk = peer::PhoneCipher(pair_key).seal(4, peer::bytes_of("x"));
                    from_phone(junk);
                    break;
                }
                }
                ++sent;
            }
            const auto lines = lines_and_left_out(row.needle).first - lines_before;
            EXPECT_GE(lines, 1u) << "second " << s;
            EXPECT_LE(lines, torvi::budget::lines_per_second) << "second " << s;
        }
        // Quiet for a while: what was left out is summed up.
        now += 1500ms;
        core->periodic(now);
        now += 1500ms;
        core->periodic(now);
        const auto [lines, left_out] = lines_and_left_out(row.needle);
        EXPECT_EQ(lines + left_out, sent);
        if (row.flood == Flood::FailedPairings) {
            EXPECT_LE(torvi::appstate::activity_changes.load() - activity_before, torvi::budget::entries_per_minute);
        }
    }
}

// A pairing's result waits in the window until it is read, however long;
// the same failure said again while unread is shown once.
TEST_F(CoreFixture, PairingResultsWaitInTheWindowUntilRead) {
    auto [outcomes_tx, outcomes_rx] = torvi::chan::unbounded<sec::PairingOutcome>();
    core->pairing.results_tx = outcomes_tx;
    core->pairing.results = std::move(outcomes_rx);
    (void)outcomes_tx.send({true, "Pixel 8", "127.0.0.2"});
    for (int i = 0; i < 2; ++i) (void)outcomes_tx.send({false, "Código recusado no PC", "127.0.0.3"});
    core->periodic(now);
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        const auto snap = core->build_snapshot(now + 10min);
        if (snap.unread_notice.empty()) break;
        shown.push_back(snap.unread_notice);
        core->handle_command(torvi::ui::cmd::ReadNotice{static_cast<std::uint64_t>(snap.unread_notice_id)}, now);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"Pareado com Pixel 8", "Pareamento não concluído: Código recusado no PC"}));

    // A refusal still unread gives way to a later success: only the success is said.
    (void)outcomes_tx.send({false, "recusado no celular", "127.0.0.3"});
    core->periodic(now + 20min);
    (void)outcomes_tx.send({true, "Pixel 8", "127.0.0.3"});
    core->periodic(now + 21min);
    auto snap = core->build_snapshot(now + 22min);
    EXPECT_EQ(snap.unread_notice, "Pareado com Pixel 8");
    core->handle_command(torvi::ui::cmd::ReadNotice{static_cast<std::uint64_t>(snap.unread_notice_id)}, now);
    EXPECT_EQ(core->build_snapshot(now + 22min).unread_notice, "");
}

// A settings file kept aside and a log that could not be opened are both
// said in the window when the core starts, and the kept one in the log.
TEST_F(CoreFixture, DamagedSettingsAndLogAreSaidInTheWindow) {
    const auto settings_file = home.config() / "Torvi" / "settings.txt";
    std::filesystem::create_directories(settings_file.parent_path());
    torvi::test::write_file(settings_file, "\xff\xfe not text");
    torvi::settings::detail::reset_cache();
    const auto log_file = torvi::log::file_path();
    ASSERT_TRUE(log_file);
    std::filesystem::create_directories(*log_file);  // a folder where the log goes
    torvi::log::open();
    auto s = plat::UdpSocket::bind(0, true);
    ASSERT_TRUE(s);
    auto [tx, rx] = torvi::chan::unbounded<torvi::ui::UiSnapshot>();
    torvi::main::Core fresh(std::move(*s), store, tx, false);
    const auto snap = fresh.build_snapshot(now);
    EXPECT_NE(snap.status_line.find("guardadas como settings.txt.bad"), std::string::npos) << snap.status_line;
    EXPECT_NE(snap.status_line.find("não pôde ser aberto"), std::string::npos) << snap.status_line;
    EXPECT_EQ(log_count("[CONFIG] settings.txt ilegível (não é texto UTF-8); guardado como settings.txt.bad"), 1u);
    EXPECT_TRUE(std::filesystem::exists(settings_file.string() + ".bad"));

    // The window shows one notice at a time, oldest first, untranslated (it
    // shows them in its language), each until it is read.
    EXPECT_EQ(snap.unread_notice,
              "As configurações não puderam ser lidas e foram guardadas como settings.txt.bad; valem os padrões.");
    const int first = snap.unread_notice_id;
    EXPECT_GT(first, 0);
    EXPECT_EQ(fresh.build_snapshot(now + 1h).unread_notice_id, first) << "a notice is kept until read";
    fresh.handle_command(torvi::ui::cmd::ReadNotice{static_cast<std::uint64_t>(first) + 5}, now);
    EXPECT_EQ(fresh.build_snapshot(now).unread_notice_id, first) << "another id reads nothing";
    fresh.handle_command(torvi::ui::cmd::ReadNotice{static_cast<std::uint64_t>(first)}, now);
    const auto second = fresh.build_snapshot(now);
    EXPECT_NE(second.unread_notice.find("não pôde ser aberto"), std::string::npos) << second.unread_notice;
    EXPECT_GT(second.unread_notice_id, first);
    fresh.handle_command(torvi::ui::cmd::ReadNotice{static_cast<std::uint64_t>(second.unread_notice_id)}, now);
    EXPECT_EQ(fresh.build_snapshot(now).unread_notice, "");
    EXPECT_EQ(fresh.build_snapshot(now).unread_notice_id, 0);
    torvi::log::detail::reset();
}

// Whatever takes settings.txt's place at the start (a FIFO, a link, a
// folder; bytes that are not text are the test above) is kept aside, said in the log with why,
// and in the window until read; the link's target is never touched.
TEST_F(CoreFixture, ASettingsFileSetAsideAtTheStartIsANoticeUntilRead) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&, const std::filesystem::path&)> make;
        const char* why;
    };
    const Case cases[] = {
        {"a FIFO", [](const auto& p, const auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "não é um arquivo comum"},
        {"a link", [](const auto& p, const auto& target) { std::filesystem::create_symlink(target, p); }, "é um link"},
        {"a folder", [](const auto& p, const auto&) { std::filesystem::create_directories(p / "inside"); }, "é uma pasta"},
    };
    const auto settings_file = home.config() / "Torvi" / "settings.txt";
    const auto target = home.root() / "elsewhere.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        torvi::log::detail::reset();
        std::filesystem::remove_all(settings_file.parent_path());
        std::filesystem::create_directories(settings_file.parent_path());
        torvi::test::write_file(target, "deck=0\n");
        c.make(settings_file, target);
        torvi::settings::detail::reset_cache();
        auto s = plat::UdpSocket::bind(0, true);
        ASSERT_TRUE(s);
        auto [tx, rx] = torvi::chan::unbounded<torvi::ui::UiSnapshot>();
        torvi::main::Core fresh(std::move(*s), store, tx, false);
        const auto snap = fresh.build_snapshot(now + 1h);
        EXPECT_EQ(snap.unread_notice,
                  "As configurações não puderam ser lidas e foram guardadas como settings.txt.bad; valem os padrões.");
        EXPECT_EQ(log_count(std::string("[CONFIG] settings.txt ilegível (") + c.why + "); guardado como settings.txt.bad"),
                  1u);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(settings_file.string() + ".bad")));
        EXPECT_EQ(torvi::test::read_file(target), "deck=0\n");
        fresh.handle_command(torvi::ui::cmd::ReadNotice{static_cast<std::uint64_t>(snap.unread_notice_id)}, now);
        EXPECT_EQ(fresh.build_snapshot(now).unread_notice, "");
    }
}

// A switch whose save fails is said in the window until read, once however
// often the save fails again; the next change after the cause is gone saves.
TEST_F(CoreFixture, AFailedSettingsSaveIsSaidInTheWindowUntilRead) {
    const auto settings_file = home.config() / "Torvi" / "settings.txt";
    std::filesystem::create_directories(settings_file);  // where the rename cannot go
    core->handle_command(torvi::ui::cmd::SetDeck{false}, now);
    ASSERT_TRUE(torvi::filewriter::flush());
    core->periodic(now);
    const auto snap = core->build_snapshot(now + 1h);
    EXPECT_EQ(snap.unread_notice, "As configurações não puderam ser gravadas; valem até o programa fechar, e a próxima "
                                  "mudança tenta de novo.");
    EXPECT_FALSE(torvi::settings::load().deck) << "the change holds for the run";
    EXPECT_EQ(log_count("[CONFIG] settings.txt não gravado ("), 1u);
    core->handle_command(torvi::ui::cmd::ReadNotice{static_cast<std::uint64_t>(snap.unread_notice_id)}, now);

    core->handle_command(torvi::ui::cmd::SetLaser{false}, now);
    ASSERT_TRUE(torvi::filewriter::flush());
    core->periodic(now);
    EXPECT_EQ(core->build_snapshot(now).unread_notice, "") << "the same failure said again";

    std::filesystem::remove(settings_file);
    core->handle_command(torvi::ui::cmd::SetClipAuto{false}, now);
    ASSERT_TRUE(torvi::filewriter::flush());
    const auto saved = torvi::settings::parse(torvi::test::read_file(settings_file));
    EXPECT_FALSE(saved.deck);
    EXPECT_FALSE(saved.laser);
    EXPECT_FALSE(saved.clip_auto);
    EXPECT_EQ(log_count("[CONFIG] settings.txt gravado de novo"), 1u);
}
