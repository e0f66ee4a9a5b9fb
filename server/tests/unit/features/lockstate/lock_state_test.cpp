#include "support/sealed_fixture.hpp"

using namespace torvi::test::sealed_rig;

namespace {

TEST_F(SealedFixture, LockStateOnChangeAndEvery5s) {
    auto lock_records = [&](std::initializer_list<std::pair<Clock::duration, bool>> turns) {
        std::vector<std::uint8_t> got;
        for (auto [t, l] : turns) {
            locked = l;
            turn_at(t);
        }
        while (auto r = record_of(6)) got.push_back(r->at(0));
        return got;
    };
    EXPECT_EQ(lock_records({{0s, false}, {1s, false}, {2s, true}, {3s, true}, {4s, false}, {8s, false}, {9s, false}}),
              (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

}  // namespace
