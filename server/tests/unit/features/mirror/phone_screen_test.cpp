#include "support/link_events_fixture.hpp"

using namespace torvi::test::link_rig;

namespace {

TEST(LinkFeatures, PhoneScreenControlStateAndTheClosedMirror) {
    Rig rig;
    rig.start();
    rig.send(feature::PhoneControlState{"Ative o acesso", false});
    rig.settle();
    EXPECT_FALSE(torvi::mirror::phone_control_ready.load());
    EXPECT_EQ(torvi::mirror::phone_control_hint(), "Ative o acesso");
    rig.send(feature::PhoneControlState{"", true});
    rig.send(feature::PhoneScreenShown{1080, 2340, true});
    rig.send(feature::PhoneScreenShown{0, 0, false});
    rig.settle();
    EXPECT_TRUE(torvi::mirror::phone_control_ready.load());
    EXPECT_EQ(torvi::mirror::phone_control_hint(), "");
    auto m = rig.mirror.try_recv();
    ASSERT_TRUE(m);
    const auto* open = std::get_if<torvi::mirror::msg::Open>(&*m);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->width, 1080);
    EXPECT_EQ(open->height, 2340);
    m = rig.mirror.try_recv();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<torvi::mirror::msg::Close>(*m));
    EXPECT_EQ(texts(appstate::activity_copy()), std::vector<std::string>{"Tela do celular aberta no PC"});

    // The window already open: no second line.
    torvi::mirror::window_open.store(true);
    rig.send(feature::PhoneScreenShown{720, 1600, true});
    rig.settle();
    torvi::mirror::window_open.store(false);
    EXPECT_EQ(appstate::activity_copy().size(), 1u);

    // Two closes waiting: two stop requests. The mirror's side sleeps
    // meanwhile, so the closes themselves must wake it.
    ASSERT_TRUE(rig.mirror_closed.send({}));
    auto rec = rig.phone.recv_timeout(10s);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->kind, 0x0E);
    EXPECT_EQ(rec->payload, Bytes{0});
    ASSERT_TRUE(rig.mirror_closed.send({}));
    ASSERT_TRUE(rig.mirror_closed.send({}));
    for (int i = 0; i < 2; ++i) {
        rec = rig.phone.recv_timeout(10s);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->kind, 0x0E);
    }
    EXPECT_TRUE(rig.settle().empty());
}

}  // namespace
