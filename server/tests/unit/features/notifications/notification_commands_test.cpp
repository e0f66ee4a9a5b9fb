#include "support/commands_fixture.hpp"
#include "link/linkstr.hpp"

using namespace torvi::test::command_rig;

namespace {

TEST_F(Commands, RepliesAndDismissalsNameTheNotificationByItsKey) {
    link_up();
    torvi::appstate::with_state([](torvi::appstate::AppState& s) {
        torvi::appstate::PhoneNotification n;
        n.id = 3;
        n.key = "0|chat|9";
        n.reply_allowed = true;
        s.notifications.push_front(n);
    });
    run(cmd::ReplyToNotification{"já vou", 3});
    run(cmd::DismissNotification{3});
    auto sent = link_sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].kind, 15);
    std::size_t at = 0;
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "0|chat|9");
    EXPECT_EQ(torvi::linkstr::read_str(sent[0].payload, at), "já vou");
    EXPECT_EQ(sent[1].kind, 16);
    EXPECT_FALSE(torvi::appstate::find_notification(3));
    EXPECT_TRUE(activity().empty());
}

}  // namespace
