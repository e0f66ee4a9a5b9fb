// The link state without a network: a session handle whose writer queue the
// test holds, progress texts and rates, and the senders' local bookkeeping.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "link/link.hpp"

#include <gtest/gtest.h>

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <thread>

namespace lk = torvi::link;
namespace chan = torvi::chan;
using namespace std::chrono_literals;

namespace {

struct Registered {
    lk::LinkState link;
    chan::Receiver<lk::LinkMessage> queue;
    Registered() {
        auto [tx, rx] = chan::bounded<lk::LinkMessage>(lk::writer_queue_capacity);
        queue = std::move(rx);
        link.session = lk::SessionHandle{tx, nullptr, nullptr, 1};
        link.connected = true;
    }
};

}  // namespace

TEST(LinkState, SendNeedsASessionAndRoomInItsQueue) {
    lk::LinkState none;
    EXPECT_FALSE(lk::send(none, 12, {}));

    Registered r;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(lk::send(r.link, 12, {}, 50ms));
    EXPECT_FALSE(lk::send(r.link, 12, {}, 50ms)) << "a ninth record in a queue nobody reads";
    EXPECT_EQ(r.queue.size(), 8u);
}

// The core's records wait while the writer is full and go in their order once
// it has room; the writer rings when it does.
TEST(LinkOutbox, WaitsInOrderKeepsTheNewestOfAKindAndRingsWhenRoomReturns) {
    lk::Outbox out(4);
    lk::LinkState none;
    EXPECT_EQ(out.post(none, {1, {}}), lk::Outbox::Posted::Refused);

    Registered r;
    auto bell = std::make_shared<chan::Bell>();
    out.ring_on(bell);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(out.post(r.link, {12, {}}), lk::Outbox::Posted::Queued);
    const auto Newest = lk::Outbox::Rule::NewestOfKind;
    EXPECT_EQ(out.post(r.link, {18, {1}}, Newest), lk::Outbox::Posted::Waiting);
    EXPECT_EQ(out.post(r.link, {15, {7}}), lk::Outbox::Posted::Waiting);
    EXPECT_EQ(out.post(r.link, {18, {2}}, Newest), lk::Outbox::Posted::Waiting);
    EXPECT_EQ(out.post(r.link, {15, {8}}), lk::Outbox::Posted::Waiting);
    EXPECT_EQ(out.post(r.link, {16, {9}}), lk::Outbox::Posted::Waiting);
    EXPECT_EQ(out.post(r.link, {16, {10}}), lk::Outbox::Posted::Refused) << "past its capacity";
    EXPECT_EQ(out.waiting(), 4u);

    const auto seen = bell->count();
    ASSERT_TRUE(r.queue.try_recv());
    EXPECT_NE(bell->count(), seen) << "room returned";
    out.flush(r.link);
    EXPECT_EQ(out.waiting(), 3u);
    while (r.queue.try_recv()) {
    }
    out.flush(r.link);
    EXPECT_EQ(out.waiting(), 0u);
    std::vector<lk::LinkMessage> sent;
    while (auto m = r.queue.try_recv()) sent.push_back(std::move(*m));
    // The first record went into the one place freed; these are the rest.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> got;
    for (const auto& m : sent) got.emplace_back(m.kind, m.payload.at(0));
    EXPECT_EQ(got, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{18, 2}, {15, 8}, {16, 9}}));

    // What waited for a session that ended goes with it.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(out.post(r.link, {12, {}}), lk::Outbox::Posted::Queued);
    EXPECT_EQ(out.post(r.link, {15, {1}}), lk::Outbox::Posted::Waiting);
    auto [tx, rx] = chan::bounded<lk::LinkMessage>(lk::writer_queue_capacity);
    r.link.session = lk::SessionHandle{tx, nullptr, nullptr, 2};
    out.flush(r.link);
    EXPECT_EQ(out.waiting(), 0u);
    EXPECT_EQ(rx.size(), 0u);
}

TEST(LinkState, ProgressTextsAndRates) {
    torvi::i18n::init_language("pt");
    struct Case {
        std::uint64_t done, total;
        const char* text;
    } cases[] = {{0, 0, "Enviando a · 100%"}, {50, 200, "Enviando a · 25%"}, {1, 3, "Enviando a · 33%"}};
    for (const auto& c : cases) {
        lk::LinkState link;
        lk::set_progress(link, "a", false, c.done, c.total);
        EXPECT_EQ(lk::status_snapshot(link).status_text, c.text);
    }

    lk::LinkState link;
    const auto before = std::chrono::steady_clock::now();
    lk::set_progress(link, "f", true, 0, 10'000'000);
    link.rate_start->at -= 1s;  // as if the first publication was a second ago
    lk::set_progress(link, "f", true, 1'000'000, 10'000'000);
    // A loaded machine may stall between the two: a second plus that stall.
    const std::chrono::duration<double> stalled = std::chrono::steady_clock::now() - before;
    auto s = lk::status_snapshot(link);
    EXPECT_LE(s.transfer_rate, 1'000'000 + 5'000);
    EXPECT_GE(s.transfer_rate, 1'000'000 / (1 + stalled.count()) - 5'000);
    EXPECT_EQ(s.status_text, "Recebendo f · 10%");
    // Another name restarts the measurement.
    lk::set_progress(link, "g", true, 2'000'000, 10'000'000);
    EXPECT_EQ(lk::status_snapshot(link).transfer_rate, 0);

    lk::set_status(link, "x", true);
    EXPECT_EQ(lk::status_snapshot(link).transfer_name, "g");
    lk::set_status(link, "y", false);
    s = lk::status_snapshot(link);
    EXPECT_EQ(s.transfer_name, "");
    EXPECT_EQ(s.transfer_done, 0u);
    EXPECT_EQ(s.transfer_total, 0u);
}

TEST(LinkSenders, RepliesNeedAKeyReplyRightsAndASession) {
    torvi::appstate::detail::reset();
    torvi::appstate::with_state([](torvi::appstate::AppState& s) {
        s.notifications.push_back({.id = 1, .reply_allowed = true});
        s.notifications.push_back({.id = 2, .key = "k2", .reply_allowed = false});
        s.notifications.push_back({.id = 3, .key = "k3", .reply_allowed = true});
    });
    Registered r;
    EXPECT_FALSE(lk::send_notification_reply(r.link, 1, "x")) << "no key";
    EXPECT_FALSE(lk::send_notification_reply(r.link, 2, "x")) << "replies not allowed";
    EXPECT_FALSE(lk::send_notification_reply(r.link, 9, "x")) << "not in the list";
    EXPECT_EQ(r.queue.size(), 0u);

    lk::LinkState none;
    EXPECT_FALSE(lk::send_notification_reply(none, 3, "x"));
    EXPECT_FALSE(torvi::appstate::find_notification(3)->sent_reply) << "marked without a session";

    // A dismissal without a key is not told to the phone but still removes.
    lk::send_dismiss(r.link, 1);
    EXPECT_EQ(r.queue.size(), 0u);
    EXPECT_FALSE(torvi::appstate::find_notification(1));
    lk::send_dismiss(none, 3);
    EXPECT_FALSE(torvi::appstate::find_notification(3));
}

TEST(LinkSenders, OpenRequestsAreRememberedUpTo50YoungOnes) {
    auto& pending = lk::pending_opens();
    pending.entries.clear();
    Registered r;
    ASSERT_TRUE(lk::send_fetch_file(r.link, "DCIM/x.jpg", false));
    EXPECT_TRUE(pending.entries.empty()) << "a plain download is not remembered";

    ASSERT_TRUE(lk::send_fetch_file(r.link, "Download/Sub/a:b.pdf", true));
    ASSERT_EQ(pending.entries.size(), 1u);
    EXPECT_EQ(pending.entries[0].name, "a_b.pdf");
    EXPECT_TRUE(lk::take_pending_open("A_B.PDF", std::chrono::steady_clock::now())) << "compared without case";
    EXPECT_TRUE(pending.entries.empty());

    while (r.queue.try_recv()) {
    }
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) pending.entries.push_back({"f" + std::to_string(i), now});
    ASSERT_TRUE(lk::send_fetch_file(r.link, "late.jpg", true)) << "sent although not remembered";
    EXPECT_EQ(pending.entries.size(), 50u);
    EXPECT_EQ(pending.entries.back().name, "f49");
    pending.entries.front().at = now - lk::pending_open_life;
    while (r.queue.try_recv()) {
    }
    ASSERT_TRUE(lk::send_fetch_file(r.link, "later.jpg", true));
    EXPECT_EQ(pending.entries.size(), 50u);
    EXPECT_EQ(pending.entries.front().name, "f1");
    EXPECT_EQ(pending.entries.back().name, "later.jpg");
    EXPECT_FALSE(lk::take_pending_open("f0", now)) << "pruned";
    EXPECT_TRUE(lk::take_pending_open("LATER.JPG", now));
    pending.entries.clear();
}
