#include "support/sealed_fixture.hpp"

using namespace torvi::test::sealed_rig;

namespace {

TEST_F(SealedFixture, ClipboardTextsBothWays) {
    std::string text(2500, 'x');
    text[0] = 'a';
    text[2499] = 'z';
    auto frags = peer::fragments(9, text);
    ASSERT_EQ(frags.size(), 3u);
    for (auto it = frags.rbegin(); it != frags.rend(); ++it) sealed(2, *it);
    ASSERT_EQ(fake_clip->set.size(), 1u);
    EXPECT_EQ(fake_clip->set[0], (std::pair<std::string, bool>{text, false}));
    for (const auto& f : peer::fragments(10, "senha")) sealed(7, f);
    ASSERT_EQ(fake_clip->set.size(), 2u);
    EXPECT_EQ(fake_clip->set[1], (std::pair<std::string, bool>{"senha", true}));

    // Nothing to answer before the PC has a text.
    sealed(4, {});
    EXPECT_FALSE(record_of(2));

    // A PC text goes out in fragments; the request's answer has an id of its own.
    const std::string pc_text(1500, 'p');
    ASSERT_TRUE(clip_texts.send(pc_text));
    core->periodic(now);
    auto reassemble = [&] {
        peer::Reassembly r;
        std::optional<std::string> got;
        std::optional<std::uint32_t> id;
        for (int i = 0; i < 2 && !got; ++i) {
            auto f = record_of(2);
            // Fragments of a text that follows another within the pacing
            // step go on the core's next turn.
            if (!f) {
                core->periodic(std::chrono::steady_clock::now() + 50ms);
                f = record_of(2);
            }
            if (!f) break;
            id = peer::rd32(*f, 0);
            got = r.feed(*f);
        }
        return std::pair{got, id};
    };
    const auto [pushed, pushed_id] = reassemble();
    EXPECT_EQ(pushed, pc_text);
    sealed(4, {1, 2, 3});
    const auto [answer, answer_id] = reassemble();
    EXPECT_EQ(answer, pc_text);
    ASSERT_TRUE(pushed_id && answer_id);
    EXPECT_NE(*answer_id, *pushed_id);
}

}  // namespace
