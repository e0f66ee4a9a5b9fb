#include "link/security.hpp"

#include "phone_crypto.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sec = torvi::security;
using torvi::protocol::Bytes;

namespace {

struct Sealed : testing::Test {
    sec::Key32 key = sec::random_array<32>();
    sec::SessionCipher pc = sec::new_cipher(key);

    Bytes from_phone(std::uint64_t counter, std::uint8_t kind = 1, std::string_view data = "x") {
        return peer::seal_raw(key, peer::role_phone, counter, kind, peer::bytes_of(data));
    }
    bool opens(const Bytes& rec) { return sec::open_record(pc, rec).has_value(); }
};

}  // namespace

TEST_F(Sealed, CountersStartAtOneAndTheLayoutIsFixed) {
    // Independent vector: AES-256-GCM, key 00..1f, role 2, counter 1, kind 5, "hello".
    sec::Key32 k;
    for (std::size_t i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i);
    auto c = sec::new_cipher(k);
    const Bytes first = sec::seal_record(c, 5, peer::bytes_of("hello"));
    Bytes want;
    for (const char* p = "4b51091a0100000000000000f0fde32abea9bb1ddf98cbfb8fbf39607d0652df03bb"; *p; p += 2)
        want.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    EXPECT_EQ(first, want);
    const Bytes second = sec::seal_record(c, 5, {});
    EXPECT_EQ(second.size(), 29u);
    EXPECT_EQ(peer::rd64(second, 4), 2u);
    EXPECT_EQ(c.send_counter(), 2u);
}

TEST_F(Sealed, BothSidesOpenEachOther) {
    peer::PhoneCipher phone(key);
    for (std::size_t len : {0u, 1u, 15u, 16u, 17u, 1000u, 262144u}) {
        SCOPED_TRACE(len);
        Bytes data(len);
        for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(i * 7);

        const auto to_phone = phone.open(sec::seal_record(pc, 9, data));
        ASSERT_TRUE(to_phone);
        EXPECT_EQ(to_phone->first, 9);
        EXPECT_EQ(to_phone->second, data);

        Bytes rec = phone.seal(3, data);
        const auto to_pc = sec::open_record(pc, rec);
        ASSERT_TRUE(to_pc);
        EXPECT_EQ(to_pc->kind, 3);
        EXPECT_EQ(to_pc->data, data);

        // In place: the same answer, pointing into the record.
        Bytes again = phone.seal(4, data);
        const auto view = sec::open_record_in_place(pc, again);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->kind, 4);
        EXPECT_EQ(Bytes(view->data.begin(), view->data.end()), data);
    }
}

TEST_F(Sealed, ARoleOpensOnlyTheOtherRolesRecords) {
    // Another PC-side cipher with the same key expects role 1: the PC's own record fails.
    auto other_pc = sec::new_cipher(key);
    const Bytes by_pc = sec::seal_record(pc, 1, peer::bytes_of("abc"));
    EXPECT_FALSE(sec::open_record(other_pc, by_pc));
    // A phone-role cipher opens it.
    sec::SessionCipher phone_side(key, sec::Role::Phone);
    EXPECT_TRUE(sec::open_record(phone_side, by_pc));
    EXPECT_TRUE(sec::open_record(pc, sec::seal_record(phone_side, 1, {})));
}

TEST_F(Sealed, ShortWrongTypeAndCounterZeroAreRejected) {
    Bytes shortest = from_phone(1, 7, "");
    ASSERT_EQ(shortest.size(), 29u);
    Bytes cut = shortest;
    cut.pop_back();
    EXPECT_FALSE(opens(cut));
    EXPECT_FALSE(opens(from_phone(0)));  // valid tag, counter 0
    Bytes wrong_type = peer::seal_raw(key, peer::role_phone, 1, 1, {});
    wrong_type[3] = 0x1B;
    EXPECT_FALSE(opens(wrong_type));
    const auto r = sec::open_record(pc, shortest);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, 7);
    EXPECT_TRUE(r->data.empty());
}

TEST_F(Sealed, ReplayWindow) {
    struct Step {
        std::uint64_t counter;
        bool opens;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"63 below opens once, 64 below is too old", {{100, true}, {37, true}, {36, false}, {37, false}}},
        {"out of order within the window", {{5, true}, {3, true}, {4, true}, {4, false}, {5, false}}},
        {"a jump of 100 clears the window; inside it a new counter opens once",
         {{100, true}, {200, true}, {150, true}, {150, false}, {100, false}, {200, false}}},
        {"a jump of exactly 64 forgets the old highest", {{1, true}, {65, true}, {1, false}, {2, true}}},
        {"the highest itself is a repeat", {{7, true}, {7, false}, {8, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fresh = sec::new_cipher(key);
        for (const auto& s : c.steps)
            EXPECT_EQ(sec::open_record(fresh, from_phone(s.counter)).has_value(), s.opens) << "counter " << s.counter;
    }
}

TEST_F(Sealed, EveryFlippedBitIsRejectedAndLeavesTheCipherAsItWas) {
    ASSERT_TRUE(opens(from_phone(10)));
    const Bytes rec = from_phone(12, 2, "some data");
    const auto before = std::tuple(pc.highest_received(), pc.replay_window());
    for (std::size_t bit = 0; bit < rec.size() * 8; ++bit) {
        Bytes bad = rec;
        bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        ASSERT_FALSE(opens(bad)) << "bit " << bit;
        ASSERT_EQ(std::tuple(pc.highest_received(), pc.replay_window()), before) << "bit " << bit;
    }
    EXPECT_TRUE(opens(rec));
    EXPECT_EQ(pc.highest_received(), 12u);
}

TEST_F(Sealed, AForgedHighCounterDoesNotMoveTheWindow) {
    ASSERT_TRUE(opens(from_phone(1)));
    // Counter 1000 under the wrong key: rejected, and counter 2 still opens.
    const Bytes forged = peer::seal_raw(sec::random_array<32>(), peer::role_phone, 1000, 1, {});
    EXPECT_FALSE(opens(forged));
    EXPECT_EQ(pc.highest_received(), 1u);
    EXPECT_TRUE(opens(from_phone(2)));
}
