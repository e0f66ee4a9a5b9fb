#include "platform/sockaddr.hpp"

#include <gtest/gtest.h>

using torvi::platform::SockAddr;

TEST(SockAddr, TextOfEachOctetWidthAndOfIpv6) {
    SockAddr six;
    six.v6 = true;
    six.ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    six.port = 443;
    const struct {
        SockAddr addr;
        const char* ip;
        const char* text;
    } cases[] = {
        {SockAddr::v4(0, 0, 0, 0, 0), "0.0.0.0", "0.0.0.0:0"},
        {SockAddr::v4(255, 255, 255, 255, 65535), "255.255.255.255", "255.255.255.255:65535"},
        {SockAddr::v4(10, 100, 9, 109, 12345), "10.100.9.109", "10.100.9.109:12345"},
        {SockAddr::v4(127, 1, 15, 250, 40000), "127.1.15.250", "127.1.15.250:40000"},
        {six, "2001:db8::1", "[2001:db8::1]:443"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.addr.ip_text(), c.ip);
        EXPECT_EQ(c.addr.text(), c.text);
    }
}
