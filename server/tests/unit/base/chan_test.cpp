#include "base/chan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
namespace chan = torvi::chan;

TEST(Chan, ManyProducersOneConsumerLoseNothingAndKeepOrder) {
    constexpr int producers = 8;
    constexpr int per_producer = 20000;
    for (std::size_t capacity : {std::size_t{0}, std::size_t{16}}) {
        auto [tx, rx] = capacity ? chan::bounded<std::pair<int, int>>(capacity)
                                 : chan::unbounded<std::pair<int, int>>();
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([p, tx = tx] {
                for (int i = 0; i < per_producer; ++i) ASSERT_TRUE(tx.send({p, i}));
            });
        }
        tx = {};  // only the producers' copies remain
        std::vector<int> next(producers, 0);
        int total = 0;
        while (auto v = rx.recv()) {
            ASSERT_EQ(v->second, next[v->first]) << "producer " << v->first << " out of order";
            ++next[v->first];
            ++total;
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(total, producers * per_producer) << "capacity " << capacity;
    }
}

TEST(Chan, ReceiverSeesDisconnectOnlyAfterDraining) {
    auto [tx, rx] = chan::unbounded<int>();
    tx.send(1);
    tx.send(2);
    tx = {};
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(rx.recv_timeout(10ms).value(), 2);
    EXPECT_EQ(rx.try_recv().error(), chan::RecvError::Disconnected);
    EXPECT_EQ(rx.recv_timeout(10ms).error(), chan::RecvError::Disconnected);
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Chan, EmptyAndTimeoutWhileSendersLive) {
    auto [tx, rx] = chan::unbounded<int>();
    EXPECT_EQ(rx.try_recv().error(), chan::RecvError::Empty);
    EXPECT_EQ(rx.recv_timeout(5ms).error(), chan::RecvError::Timeout);
}

TEST(Chan, BoundedFullTimesOutAndFreesRoomOnReceive) {
    auto [tx, rx] = chan::bounded<int>(2);
    EXPECT_TRUE(tx.try_send(1).has_value());
    EXPECT_TRUE(tx.try_send(2).has_value());
    EXPECT_EQ(tx.try_send(3).error(), chan::SendError::Full);
    EXPECT_EQ(tx.send_timeout(3, 5ms).error(), chan::SendError::Timeout);
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_TRUE(tx.send_timeout(3, 5ms).has_value());
    EXPECT_EQ(rx.size(), 2u);
}

TEST(Chan, BlockedSenderWakesWhenReceiverGoes) {
    auto [tx, rx] = chan::bounded<std::string>(1);
    ASSERT_TRUE(tx.send("a"));
    std::atomic<bool> result{true};
    std::thread t([&, tx = tx] { result = tx.send("b"); });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    t.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(tx.try_send("c").error(), chan::SendError::Disconnected);
}

TEST(Chan, OneBellWakesTheWaiterForEitherChannelAndForTheLastSender) {
    auto [atx, arx] = chan::unbounded<int>();
    auto [btx, brx] = chan::bounded<std::string>(2);
    auto bell = std::make_shared<chan::Bell>();
    arx.ring_on(bell);
    brx.ring_on(bell);

    // What the waiter saw after each wake, until channel a is closed.
    std::vector<std::string> seen;
    std::thread waiter([&, bell] {
        for (;;) {
            const auto count = bell->count();
            while (auto v = arx.try_recv()) seen.push_back(std::to_string(*v));
            while (auto v = brx.try_recv()) seen.push_back(*v);
            if (arx.try_recv().error() == chan::RecvError::Disconnected) return;
            bell->wait_past(count);
        }
    });
    ASSERT_TRUE(btx.send("b"));
    ASSERT_TRUE(atx.send(1));
    ASSERT_TRUE(btx.try_send("c"));
    atx = {};  // the last sender of a goes: the waiter must wake to see it
    waiter.join();
    std::sort(seen.begin(), seen.end());  // the two channels' turns interleave freely
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "b", "c"}));
}

// Offers never wait: a full channel gives up its oldest droppable value, a
// kept value always finds room, and a keyed one leaves only its newest.
TEST(Chan, OffersDropTheOldestKeepControlAndTheNewestOfAKey) {
    // Negative: kept; 1000 and up: keyed by the thousands; others: droppable.
    const auto rule = [](const int& v) -> chan::OfferRule {
        if (v < 0) return {true, 0};
        if (v >= 1000) return {false, static_cast<std::uint64_t>(v / 1000)};
        return {};
    };
    auto [tx, rx] = chan::bounded<int>(3);
    struct Step {
        int value;
        bool queued;
        std::size_t dropped;
    };
    const Step steps[] = {
        {1, true, 0},    {2, true, 0},  {3, true, 0},
        {4, true, 1},                      // 1 makes room
        {-1, true, 0},                     // over capacity, never refused
        {5, true, 1},                      // 2 goes, not the kept -1
        {1001, true, 1},                   // 3 goes
        {1002, true, 0},                   // replaces 1001 and goes to the back
        {-2, true, 0},
    };
    for (const auto& s : steps) {
        const auto r = tx.offer(s.value, rule);
        EXPECT_EQ(r.queued, s.queued) << s.value;
        EXPECT_EQ(r.dropped, s.dropped) << s.value;
    }
    std::vector<int> got;
    while (auto v = rx.try_recv()) got.push_back(*v);
    EXPECT_EQ(got, (std::vector<int>{4, -1, 5, 1002, -2}));

    // Nothing but kept values: the new droppable one is the one that goes.
    auto [tx1, rx1] = chan::bounded<int>(1);
    EXPECT_TRUE(tx1.offer(-1, rule).queued);
    const auto r = tx1.offer(7, rule);
    EXPECT_FALSE(r.queued);
    EXPECT_EQ(r.dropped, 1u);
    EXPECT_EQ(rx1.size(), 1u);

    rx1 = {};
    EXPECT_FALSE(tx1.offer(-3, rule).queued);
}
