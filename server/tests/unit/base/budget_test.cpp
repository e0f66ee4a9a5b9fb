#include "base/budget.hpp"

#include <gtest/gtest.h>

namespace b = torvi::budget;
using namespace std::chrono_literals;

TEST(Budget, LinesAreFewPerKindWhateverTheSourcesAndNoneIsLost) {
    b::Budget budget;
    const auto t0 = b::Clock::time_point{} + 100s;
    std::uint64_t let_through = 0, counted = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto at = t0 + std::chrono::milliseconds(i);  // one second of 1,000 sources
        if (auto left = budget.line("offer", "10.0.0." + std::to_string(i), at)) {
            ++let_through;
            counted += *left;
        }
    }
    EXPECT_EQ(let_through, b::lines_per_second);
    // Another kind has its own budget.
    EXPECT_TRUE(budget.line("sealed", "10.0.0.1", t0 + 500ms));

    // The next second's first line carries the count of the ones left out.
    const auto next = budget.line("offer", "10.9.9.9", t0 + 1000ms);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 1000 - b::lines_per_second);
    // One source: once a second.
    EXPECT_FALSE(budget.line("offer", "10.9.9.9", t0 + 1500ms));
    EXPECT_TRUE(budget.overdue(t0 + 1900ms).empty());  // a second has not passed
    const auto due = budget.overdue(t0 + 2000ms + 1ms);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0], std::make_pair(std::string("offer"), std::uint64_t{1}));
    EXPECT_TRUE(budget.overdue(t0 + 5s).empty());
    // A clock that went back opens a new window rather than closing them all.
    EXPECT_TRUE(budget.line("offer", "10.0.0.2", t0 - 50s));
}

TEST(Budget, EntriesAreOnePerSourceAMinuteAndFewPerKind) {
    b::Budget budget;
    const auto t0 = b::Clock::time_point{} + 100s;
    EXPECT_TRUE(budget.entry("pairing", "10.0.0.1", t0));
    EXPECT_FALSE(budget.entry("pairing", "10.0.0.1", t0 + 59s));
    int others = 0;
    for (int i = 2; i < 100; ++i) others += budget.entry("pairing", "10.0.0." + std::to_string(i), t0 + 1s);
    EXPECT_EQ(others + 1, static_cast<int>(b::entries_per_minute));
    EXPECT_TRUE(budget.entry("pairing", "10.0.0.1", t0 + 60s));
    EXPECT_TRUE(budget.entry("other", "10.0.0.1", t0 + 1s));
}
