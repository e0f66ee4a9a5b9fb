#include "support/sealed_fixture.hpp"

using namespace torvi::test::sealed_rig;

namespace {

TEST_F(SealedFixture, FindPhoneRingsThreeTimes) {
    core->handle_command(torvi::ui::cmd::FindPhone{true}, now);
    for (auto t : {0ms, 300ms, 700ms, 1000ms, 1400ms, 2100ms, 3000ms}) core->periodic(now + t);
    int rings = 0;
    while (auto r = record_of(3)) {
        EXPECT_EQ(*r, le({1}));
        ++rings;
    }
    EXPECT_EQ(rings, 3);
}

}  // namespace
