#include "support/sealed_fixture.hpp"

using namespace torvi::test::sealed_rig;

namespace {

// Nobody draws the dot: the oldest points give way, counted like other drops,
// and the switch still gets through.
TEST_F(SealedFixture, ALaserNobodyDrawsKeepsTheNewestPointsAndTheSwitch) {
    for (std::uint16_t i = 0; i < 100; ++i) sealed(6, le({1, static_cast<std::uint8_t>(i), 0, 0, 0}));
    core->handle_command(torvi::ui::cmd::SetLaser{false}, now);
    sealed(6, le({1, 100, 0, 0, 0}));
    std::vector<std::uint16_t> xs;
    int switches = 0;
    while (auto m = laser_rx.try_recv()) {
        if (const auto* p = std::get_if<torvi::laser::msg::Point>(&*m)) xs.push_back(p->x);
        switches += std::holds_alternative<torvi::laser::msg::Enable>(*m);
    }
    EXPECT_EQ(switches, 1);
    ASSERT_EQ(xs.size(), torvi::laser::channel_capacity) << "the switch waits beside a full queue";
    EXPECT_EQ(xs.front(), 100 - xs.size() + 1) << "the oldest went";
    EXPECT_EQ(xs.back(), 100);
    EXPECT_EQ(torvi::test::log_count("[UDP] fila cheia, descartados: laser"), 1u);
}

}  // namespace
