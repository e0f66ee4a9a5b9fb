// A phone linked to the real server over TCP 12345 after its UDP session:
// --notify reaches it, or is refused for an app too old to show it.
#include "linked_phone.hpp"

#include <gtest/gtest.h>

using Linked = torvi::e2e::LinkedPhone;

TEST(LinkSessionE2e, NotifyReachesTheLinkedPhone) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start("2.24.3"));
    // The client is a second start of the program, which a loaded machine may
    // take seconds over: the phone keeps its session meanwhile, as a real one does.
    torvi::e2e::Pinger alive(l.udp);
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
    torvi::e2e::Pinger alive(l.udp);
    EXPECT_EQ(l.box.run({"--notify", "Oi", "texto"}).exit_code, 5);
}

TEST(LinkSessionE2e, AConnectTellsThePhoneThePcModeAndACopiedLinkIsAskedFor) {
    Linked l;
    ASSERT_NO_FATAL_FAILURE(l.start("2.24.3"));
    ASSERT_TRUE(l.pc_mode) << l.box.read_log();
    EXPECT_EQ(*l.pc_mode, peer::Bytes{0});

    // The phone asks for the PC's copied link; headless there is no clipboard text.
    ASSERT_TRUE(l.link->send(9, peer::Bytes{2}));
    const auto answer = l.link->recv_kind(0x0A);
    ASSERT_TRUE(answer) << l.box.read_log();
    ASSERT_GE(answer->size(), 2u);
    EXPECT_EQ((*answer)[0], 2);
    EXPECT_EQ((*answer)[1], 0);
    std::size_t at = 2;
    EXPECT_EQ(peer::take_str(*answer, at), "Nenhum link copiado no PC");

    // Each new session hears the mode again.
    ASSERT_NO_FATAL_FAILURE(l.relink());
    EXPECT_TRUE(l.pc_mode);
}
