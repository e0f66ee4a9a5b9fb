#include "core/arrivals.hpp"

#include <gtest/gtest.h>

using torvi::main::ArrivalGauge;
using namespace std::chrono_literals;

namespace {

// A phone's traffic is taken as it comes; a flood is taken a millisecond at
// a time, and once it ends the next window takes datagrams at once again.
TEST(ArrivalGauge, LingersOnlyWhileDatagramsComeFasterThanAPhoneSends) {
    struct Row {
        const char* what;
        std::size_t per_ms;  // datagrams each millisecond for 60 ms
        bool lingers;
    };
    const Row rows[] = {
        {"quiet", 0, false},
        {"sound and video at 2,000 a second", 2, false},
        {"a flood of 20,000 a second", 20, true},
    };
    for (const auto& r : rows) {
        ArrivalGauge g;
        auto t = ArrivalGauge::Clock::now();
        for (int ms = 0; ms < 60; ++ms, t += 1ms) g.count(r.per_ms, false, t);
        EXPECT_EQ(g.linger() > 0us, r.lingers) << r.what;
        // A full batch: more wait already, the next is taken at once.
        g.count(r.per_ms, true, t);
        EXPECT_EQ(g.linger(), 0us) << r.what << ", behind";
        g.count(r.per_ms, false, t);
        EXPECT_EQ(g.linger() > 0us, r.lingers) << r.what << ", caught up";
        // The flood stops: one datagram now and then.
        for (int i = 0; i < 3; ++i, t += 30ms) g.count(1, false, t);
        EXPECT_EQ(g.linger(), 0us) << r.what << ", after";
    }
}

}  // namespace
