// A phone linked to the real server over TCP 12345 after its UDP session:
// --notify reaches it, or is refused for an app too old to show it.
#include "linked_phone.hpp"

#include <gtest/gtest.h>

using Linked = torvi::e2e::LinkedPhone;

TEST(LinkSessionE2e, NotifyReachesTheLinkedPhone) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start("2.24.3"));
    const auto r = l.box.run({"--notify", "Reunião", "em 5 minutos"});
    EXPECT_EQ(r.exit_code, 0) << r.err << l.box.read_log();
    auto notice = l.link->recv_kind(21);
    ASSERT_TRUE(notice);
    std::size_t at = 1;
    EXPECT_EQ(peer::take_str(*notice, at), "Reunião");
    EXPECT_EQ(peer::take_str(*notice, at), "em 5 minutos");
}

TEST(LinkSessionE2e, NotifyToAnAppOlderThan213IsRefused) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start("2.12.9"));
    EXPECT_EQ(l.box.run({"--notify", "Oi", "texto"}).exit_code, 5);
}
