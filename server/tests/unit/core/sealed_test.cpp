#include "support/sealed_fixture.hpp"

using namespace torvi::test::sealed_rig;

namespace {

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
