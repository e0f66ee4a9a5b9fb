#include "update/versions.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace appupdate = torvi::appupdate;
using appupdate::VersionOrder;

TEST(Versions, LowerPadsWithZeroParts) {
    struct Case {
        const char* a;
        const char* b;
        bool lower;
    };
    const Case cases[] = {
        {"2.24.3", "2.24.3", false}, {"2.24.3", "2.25.0", true},   {"2.25.0", "2.24.3", false},
        {"2.9.9", "2.10.0", true},   {"2.14", "2.14.0", false},    {"2.14.0", "2.14", false},
        {"2.24.3", "2.24.3.1", true}, {"2.24.3", "2.24.3.0", false}, {"2.x.1", "2.0.1", false},
        {"2.0.1", "2.x.1", false},   {"-1.0.0", "0.0.0", false},   {"0.0.0", "-1.0.0", false},
        // A part past 32 bits reads 0.
        {"4294967296.0", "0.0", false}, {"4294967295", "4294967296", false}, {"4294967294", "4294967295", true},
        {" 2 . 14 .0", "2.14.0", false}, {"+2.+14.0", "2.14.1", true}, {"2.+.1", "2.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(appupdate::version_lower(c.a, c.b), c.lower) << c.a << " < " << c.b;
}

TEST(Versions, OrderDoesNotPad) {
    struct Case {
        const char* v;
        const char* ref;
        VersionOrder order;
    };
    const Case cases[] = {
        {"2.14", "2.14.0", VersionOrder::Lower},     {"2.14.0.0", "2.14.0", VersionOrder::Higher},
        {"2.14.0", "2.14.0", VersionOrder::Equal},   {"2.13.9", "2.14.0", VersionOrder::Lower},
        {"2.24.4", "2.24.3", VersionOrder::Higher},  {"-1.0.0", "0.0.0", VersionOrder::Equal},
        {"2.14.0-beta", "2.14.0", VersionOrder::Equal}, {"", "2.14.0", VersionOrder::Lower},
        {"2..4", "2.0.4", VersionOrder::Equal},      {"2.14.", "2.14.0", VersionOrder::Equal},
    };
    for (const auto& c : cases) EXPECT_EQ(appupdate::version_order(c.v, c.ref), c.order) << c.v << " vs " << c.ref;
}

TEST(Versions, Code) {
    struct Case {
        const char* v;
        std::uint32_t code;
    };
    const Case cases[] = {
        {"", 0},           {"7", 7'000'000},        {"2.13", 2'013'000},       {"2.13.0", 2'013'000},
        {"1.2.3", 1'002'003}, {"2.1000.5", 2'999'005}, {"2.14.0.9", 2'014'000}, {" 2 . 14 .0 ", 2'014'000},
        {"2.14.0-beta", 2'014'000}, {"2.4294967296.1", 2'000'001}, {"2.4294967295.1", 2'999'001},
        {"+2.+14.0", 2'014'000},
    };
    for (const auto& c : cases) EXPECT_EQ(appupdate::version_code(c.v), c.code) << c.v;
}

TEST(Versions, HelloAppVersion) {
    auto datagram = [](std::size_t size, std::uint8_t n, std::string_view text) {
        std::vector<std::uint8_t> d(size, 0);
        d[14] = n;
        for (std::size_t i = 0; i < text.size() && 15 + i < size; ++i) d[15 + i] = static_cast<std::uint8_t>(text[i]);
        return d;
    };
    EXPECT_FALSE(appupdate::hello_app_version(std::vector<std::uint8_t>(14, 0)));
    EXPECT_FALSE(appupdate::hello_app_version(datagram(15, 0, "")));
    EXPECT_FALSE(appupdate::hello_app_version(datagram(20, 6, "2.14.0")));
    EXPECT_EQ(appupdate::hello_app_version(datagram(21, 6, "2.14.0")), "2.14.0");
    // Bytes after the text (the trailer) are not looked at.
    EXPECT_EQ(appupdate::hello_app_version(datagram(40, 6, "2.14.0")), "2.14.0");
    EXPECT_FALSE(appupdate::hello_app_version(datagram(21, 6, "2.\xff.0x")));
}
