#include "base/clock.hpp"

#include <gtest/gtest.h>

TEST(LocalClock, ZeroPaddedTimeAndDate) {
    struct Case {
        int year, month, day, hour, minute;
        const char* time;
        const char* date;
    };
    const Case cases[] = {
        {2024, 1, 31, 8, 5, "08:05", "2024-01-31"},
        {1970, 1, 1, 0, 0, "00:00", "1970-01-01"},
        {9999, 12, 9, 23, 59, "23:59", "9999-12-09"},
    };
    for (const auto& c : cases) {
        std::tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        const auto s = torvi::clock::format_local(t);
        EXPECT_EQ(s.time, c.time);
        EXPECT_EQ(s.date, c.date);
    }
}
